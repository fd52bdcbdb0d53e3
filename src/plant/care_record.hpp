/*
 * Defines the row that keeps a finished care task and how it maps to the database and to JSON. The
 * plan's name and icon have columns of their own here, so the history can be shown without reading
 * the plan.
 */
#pragma once
#include "db/record.hpp"

namespace brivanta::plant {

// One completed task, kept as the plant's care history.
struct CareRecord : BaseModel {
    std::string UserId;
    std::string PlantId;
    std::string PlanId;
    std::string Name;    // the plan's name
    std::string Remark;  // the user's remark at completion
    std::string Icon;    // the plan's icon

    // Built on the first call and shared by all later ones. A new field needs a column here as
    // well, since to_json writes the record through db::recordJson.
    static const db::Schema<CareRecord>& schema() {
        static const auto s = db::Schema<CareRecord>("CareRecord")
                                  .base()
                                  .col("user_id", &CareRecord::UserId, "userId").size(50).comment("用户id")
                                  .col("plant_id", &CareRecord::PlantId, "plantId").size(50).index().comment("植物id")
                                  .col("plan_id", &CareRecord::PlanId, "planId").index().comment("计划id")
                                  .col("name", &CareRecord::Name, "name")
                                  .col("remark", &CareRecord::Remark, "remark")
                                  .col("icon", &CareRecord::Icon, "icon").longText();
        return s;
    }
};

inline void to_json(Json& j, const CareRecord& record) { j = db::recordJson(record); }

}  // namespace brivanta::plant
