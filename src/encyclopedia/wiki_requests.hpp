/*
 * Describes the requests that clients send for entries and classes. Each type lists its own
 * members in a static template that calls a visitor with the key, the member and, for some, a
 * rule, so code that handles requests needs no knowledge of the single types. Create and update of
 * an entry share WikiData and differ in what they add around it. A member that is not listed is
 * never seen by a visitor.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fields.hpp"
#include "core/paging.hpp"
#include "db/text_rules.hpp"
#include "encyclopedia/wiki.hpp"
#include "encyclopedia/wiki_class.hpp"

namespace brivanta::encyclopedia {

// The data fields that an update writes, every one of them always.
struct WikiData {
    using Stores = Wiki;
    std::string name;
    std::string latinName;
    std::string aliases;
    std::string distributionArea;
    std::string genus;
    int64_t difficulty = 0;
    std::string lifeCycle;
    std::string growthHabit;
    std::string pestsDiseases;
    std::string lightIntensity;
    std::string lightType;
    std::string optimalTempPeriod;
    std::string stem;
    std::string fruit;
    std::string foliageType;
    std::string foliageColor;
    std::string foliageShape;
    int64_t height = 0;
    std::string floweringPeriod;
    std::string floweringColor;
    std::string floweringShape;
    int64_t flowerDiameter = 0;
    // S is deduced, so the same list serves a const and a mutable request. The name is left out
    // here because its rule differs: creating requires it, updating does not. A new data member
    // must be added to this list as well as to the struct.
    template <class S, class V> static void dataFields(S& s, V& v) {
        v("latinName", s.latinName); v("aliases", s.aliases); v("distributionArea", s.distributionArea);
        v("genus", s.genus); v("difficulty", s.difficulty); v("lifeCycle", s.lifeCycle);
        v("growthHabit", s.growthHabit); v("pestsDiseases", s.pestsDiseases);
        v("lightIntensity", s.lightIntensity); v("lightType", s.lightType);
        v("optimalTempPeriod", s.optimalTempPeriod); v("stem", s.stem); v("fruit", s.fruit);
        v("foliageType", s.foliageType); v("foliageColor", s.foliageColor); v("foliageShape", s.foliageShape);
        v("height", s.height); v("floweringPeriod", s.floweringPeriod); v("floweringColor", s.floweringColor);
        v("floweringShape", s.floweringShape); v("flowerDiameter", s.flowerDiameter);
    }
};

// Holds what can be given only at creation: the recommendation, the reproduction method and the
// ids of linked records. An update has no such members, so it cannot carry changes to them.
struct CreateWiki : WikiData {
    int64_t isHot = 0;
    std::string reproductionMethod;
    // Ids of existing entries; the link has one direction, from the new entry to these.
    std::vector<std::string> relatedWikiIds;
    std::vector<std::string> ossIds;
    std::vector<std::string> classIds;
    template <class S, class V> static void fields(S& s, V& v) {
        v("isHot", s.isHot); v("name", s.name, fields::Required);
        WikiData::dataFields(s, v);
        v("reproductionMethod", s.reproductionMethod);
        v("relatedWikiIds", s.relatedWikiIds); v("ossIds", s.ossIds); v("classIds", s.classIds);
    }
};

// Only the id is required. As data members left out of the request keep their defaults, "" or 0, a
// client should send the full set, not just the changes.
struct UpdateWiki : WikiData {
    std::string id;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("name", s.name);
        WikiData::dataFields(s, v);
    }
};

// The paging fields with the filters; an absent isHot filters nothing (0 is a real filter).
struct WikiPage {
    using Stores = Wiki;
    int64_t current = 0;
    int64_t pageSize = 0;
    std::string keyword;  // not used
    std::string name;
    std::optional<int64_t> isHot;
    // A list despite its singular name; an entry matches if it is linked to one of these classes,
    // and an empty list filters nothing.
    std::vector<std::string> classId;
    // Gives the query's page step the plain paging type, without the filters.
    core::PageInfo paging() const { return core::PageInfo{current, pageSize, keyword}; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("current", s.current); v("pageSize", s.pageSize); v("keyword", s.keyword);
        // The length limit is taken from the name column of Wiki, declared with size 50, so the
        // filter follows if that column changes.
        v("name", s.name, fields::maxChars(db::textSize<Wiki>("name"))); v("isHot", s.isHot); v("classId", s.classId);
    }
};

// An ossId may be left empty for a class without a picture; a non-empty one is checked against the
// file records when the class is added.
struct CreateWikiClass {
    using Stores = Class;
    std::string name;
    std::string ossId;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name", s.name, fields::Required); v("ossId", s.ossId);
    }
};

// Name and picture are both written by the update, so leaving out ossId clears the picture instead
// of keeping it.
struct UpdateWikiClass {
    using Stores = Class;
    std::string id;
    std::string name;
    std::string ossId;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("name", s.name); v("ossId", s.ossId);
    }
};

}  // namespace brivanta::encyclopedia
