/*
 * Declaring a relation stores type-erased closures in the schema, which later load it, turn it
 * into JSON and document it. Each loader gathers the distinct owner ids, runs one query with the
 * preload node's order and nested preloads, then hands copies of the rows to the owners by id.
 * Owners are changed in place, and their relation members are cleared before the query, so a
 * failed load leaves them empty rather than stale. The closures reach the related record's schema
 * only when they run, which lets two records refer to each other without re-entering a schema
 * still being built.
 */
#pragma once
// The relations a record declares (belongsTo, hasMany, manyToMany) and their loaders: one query
// per relation for all owners together. Kept apart from the record's schema because loading
// needs the query machinery, which itself reads schemas.
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/query.hpp"
#include "db/record.hpp"
#include "db/record_schema.hpp"

namespace brivanta::db {

namespace detail {
// Owners by id, their list relation set to loaded-and-empty, and the distinct ids in `ids`.
template <class T, class R>
std::unordered_map<std::string, std::vector<T*>> groupOwners(std::vector<T*>& owners,
                                                             std::optional<std::vector<R>> T::*member, ValueList& ids) {
    std::unordered_map<std::string, std::vector<T*>> byOwner;
    for (T* o : owners) {
        o->*member = std::vector<R>{};
        // An owner can appear twice in the list; its id is sent once, but both copies are kept so
        // that both receive the rows.
        if (byOwner[o->Id].empty()) ids.push_back(o->Id);
        byOwner[o->Id].push_back(o);
    }
    return byOwner;
}
}  // namespace detail

// Relation loaders: one query per relation for all owners together.
template <class T, class R>
Status loadBelongsTo(Executor& ex, std::vector<T*>& owners, const PreloadNode& node, std::optional<R> T::*member,
                     std::string T::*fk) {
    ValueList ids;
    std::set<std::string> seen;
    for (T* o : owners)
        if (!(o->*fk).empty() && seen.insert(o->*fk).second) ids.push_back(o->*fk);
    // The reset comes before the early return, so owners without a foreign key also end up with an
    // empty relation.
    for (T* o : owners) (o->*member).reset();
    if (ids.empty()) return {};
    Query<R> q(ex);
    q.setPreloads(node);
    auto rows = q.where(R::schema().tableName() + ".id IN ?", ids).order(node.order).find();
    if (!rows) return rows.error();
    std::unordered_map<std::string, const R*> byId;
    // The map points into `rows`, which must stay alive and unchanged until the owners have their
    // copies.
    for (const auto& r : *rows) byId.emplace(r.Id, &r);
    // Several owners may share one related record and each gets its own copy; an id the query did
    // not return leaves the member empty.
    for (T* o : owners)
        if (auto it = byId.find(o->*fk); it != byId.end()) o->*member = *it->second;
    return {};
}

template <class T, class R>
Status loadHasMany(Executor& ex, std::vector<T*>& owners, const PreloadNode& node,
                   std::optional<std::vector<R>> T::*member, const std::string& foreignColumn) {
    ValueList ids;
    auto byOwner = detail::groupOwners(owners, member, ids);
    // The rows are matched back to owners through this column's getter, so the foreign column has
    // to be declared in R's schema and not just exist in the table.
    const Column<R>* fkColumn = R::schema().column(foreignColumn);
    if (!fkColumn) return internalError("unknown column " + foreignColumn);
    Query<R> q(ex);
    q.setPreloads(node);
    q.where(R::schema().tableName() + "." + foreignColumn + " IN ?", ids).order(node.order);
    // Zero is a real limit here; only a negative perOwner, the default, means all rows.
    if (node.perOwner >= 0) q.firstPer(foreignColumn, node.perOwner);
    auto rows = q.find();
    if (!rows) return rows.error();
    for (auto& r : *rows) {
        auto it = byOwner.find(detail::idText(fkColumn->get(r)));
        if (it == byOwner.end()) continue;
        // Appending in result order keeps `order` within each owner's list, even when rows of
        // different owners are interleaved.
        for (T* o : it->second) (o->*member)->push_back(r);
    }
    return {};
}

template <class T, class R>
Status loadManyToMany(Executor& ex, std::vector<T*>& owners, const PreloadNode& node,
                      std::optional<std::vector<R>> T::*member, const TableInfo::JoinTable& join) {
    ValueList ids;
    auto byOwner = detail::groupOwners(owners, member, ids);
    Query<R> q(ex);
    q.setPreloads(node);
    auto rows = q.order(node.order).findJoined(join, ids);
    if (!rows) return rows.error();
    // Each row comes paired with the owner id of its link, since the related record itself does
    // not hold one.
    for (auto& [owner, r] : *rows) {
        auto it = byOwner.find(owner);
        if (it == byOwner.end()) continue;
        for (T* o : it->second) (o->*member)->push_back(r);
    }
    return {};
}

template <class T>
template <class R>
Schema<T>& Schema<T>::belongsTo(std::string name, std::optional<R> T::*member, std::string T::*fk,
                                std::string jsonKey) {
    // The column name is looked up from the member pointer among the columns declared so far, so
    // the foreign key's col() must come before belongsTo.
    Relation<T> rel{name, RelationKind::BelongsTo, jsonKey, columnNameOf(fk), {}, {}, {}, {}};
    // This mark is what referencesTo later reads to find the column.
    markReference(rel.foreignColumn, typeid(R));
    rel.load = [member, fk](Executor& ex, std::vector<T*>& owners, const PreloadNode& node) {
        return loadBelongsTo<T, R>(ex, owners, node, member, fk);
    };
    rel.json = [member](const T& r) { return r.*member ? recordJson(*(r.*member)) : Json(nullptr); };
    rel.write = [member](const T& r, JsonText& out) { ::brivanta::appendJson(out, r.*member); };
    rel.documented = [](json_schema::Definitions& d) { return json_schema::of<R>(d); };
    return addRelation(std::move(rel));
}

template <class T>
template <class R>
Schema<T>& Schema<T>::hasMany(std::string name, std::optional<std::vector<R>> T::*member, std::string foreignColumn,
                              std::string jsonKey) {
    Relation<T> rel{name, RelationKind::HasMany, jsonKey, foreignColumn, {}, {}, {}, {}};
    rel.load = [member, foreignColumn](Executor& ex, std::vector<T*>& owners, const PreloadNode& node) {
        return loadHasMany<T, R>(ex, owners, node, member, foreignColumn);
    };
    rel.json = [member](const T& r) { return listJson(r.*member); };
    rel.write = [member](const T& r, JsonText& out) { ::brivanta::appendJson(out, r.*member); };
    rel.documented = [](json_schema::Definitions& d) { return json_schema::of<R>(d); };
    return addRelation(std::move(rel));
}

template <class T>
template <class R>
Schema<T>& Schema<T>::manyToMany(std::string name, std::optional<std::vector<R>> T::*member, std::string joinBase,
                                 std::string ownKey, std::string otherKey, std::string jsonKey) {
    TableInfo::JoinTable join{joinBase, ownKey, otherKey, &typeid(R)};
    Relation<T> rel{name, RelationKind::ManyToMany, jsonKey, {}, join, {}, {}, {}};
    rel.load = [member, join](Executor& ex, std::vector<T*>& owners, const PreloadNode& node) {
        return loadManyToMany<T, R>(ex, owners, node, member, join);
    };
    rel.json = [member](const T& r) { return listJson(r.*member); };
    rel.write = [member](const T& r, JsonText& out) { ::brivanta::appendJson(out, r.*member); };
    // Listing the join in the table info also lets referencesTo find links to R; the loader keeps
    // its own copy.
    table_.joinTables.push_back(join);
    rel.documented = [](json_schema::Definitions& d) { return json_schema::of<R>(d); };
    return addRelation(std::move(rel));
}

}  // namespace brivanta::db
