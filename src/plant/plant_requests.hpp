/*
 * Describes the JSON bodies the plant routes accept: a plant to add or change, care plans, a
 * growth record and a finished task. Each struct's fields() pairs JSON keys with members for
 * whatever visitor is passed in, so a member missing from that list never reaches the visitor. The
 * routes hand the filled struct, or its members, to MyPlantService together with the caller's id,
 * which no body carries.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/fields.hpp"
#include "plant/care_plan.hpp"
#include "plant/care_record.hpp"
#include "plant/growth_record.hpp"
#include "plant/my_plant.hpp"

namespace brivanta::plant {

// A plan nested in CreateMyPlant. It carries no plant id, because its plant does not exist yet
// when the body is sent.
struct CarePlanItem {
    using Stores = CarePlan;
    std::string icon, name;
    int64_t period = 0;
    std::string targetAction;
    template <class S, class V> static void fields(S& s, V& v) {
        v("icon", s.icon); v("name", s.name); v("period", s.period, fields::Days); v("targetAction", s.targetAction);
    }
};

// plantTime is accepted and ignored: a plant is always planted on the day it is added.
struct CreateMyPlant {
    using Stores = MyPlant;
    std::string name, plantTime, potMaterial, potSize, placement, sunlight, plantingMaterial;
    std::vector<std::string> ossIds;
    std::vector<CarePlanItem> carePlans;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name", s.name); v("plantTime", s.plantTime); v("potMaterial", s.potMaterial); v("potSize", s.potSize);
        v("placement", s.placement); v("sunlight", s.sunlight); v("plantingMaterial", s.plantingMaterial);
        v("ossIds", s.ossIds); v("carePlans", s.carePlans);
    }
};

struct UpdatePlan {
    using Stores = CarePlan;
    std::string id, icon, name;
    int64_t period = 0;
    std::string targetAction;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id); v("icon", s.icon); v("name", s.name); v("period", s.period, fields::Days); v("targetAction", s.targetAction);
    }
};

// Has neither plantTime nor ossIds, so an update cannot touch the planting day or the pictures.
// The values are written in full, so a client that changes one must send the others back as they
// were.
struct UpdateMyPlant {
    using Stores = MyPlant;
    std::string id, name, potMaterial, potSize, placement, sunlight, plantingMaterial;
    std::vector<UpdatePlan> carePlans;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("name", s.name); v("potMaterial", s.potMaterial); v("potSize", s.potSize);
        v("placement", s.placement); v("sunlight", s.sunlight); v("plantingMaterial", s.plantingMaterial);
        v("carePlans", s.carePlans);
    }
};

// Each item names its own plant, so one AddPlans body may span several plants.
struct CreateCarePlan {
    using Stores = CarePlan;
    std::string plantId, icon, name;
    int64_t period = 0;
    std::string targetAction;
    template <class S, class V> static void fields(S& s, V& v) {
        v("plantId", s.plantId); v("icon", s.icon); v("name", s.name); v("period", s.period, fields::Days);
        v("targetAction", s.targetAction);
    }
};

// The key is the singular carePlan, unlike carePlans in the two plant bodies.
struct AddPlans {
    std::vector<CreateCarePlan> carePlan;
    template <class S, class V> static void fields(S& s, V& v) { v("carePlan", s.carePlan); }
};

struct CreateGrowthRecord {
    using Stores = GrowthRecord;
    std::string plantId;
    std::vector<std::string> ossIds;
    std::string name, tag, desc, content;
    template <class S, class V> static void fields(S& s, V& v) {
        v("plantId", s.plantId, fields::Required); v("ossIds", s.ossIds); v("name", s.name); v("tag", s.tag);
        v("desc", s.desc); v("content", s.content);
    }
};

struct CompleteTask {
    using Stores = CareRecord;
    std::string taskId, remark;
    template <class S, class V> static void fields(S& s, V& v) {
        v("taskId", s.taskId, fields::Required); v("remark", s.remark);
    }
};

}  // namespace brivanta::plant
