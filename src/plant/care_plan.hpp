#pragma once
#include "db/record.hpp"

namespace brivanta::plant {

// A recurring care action of one plant, e.g. watering every 3 days. It always has one open task.
struct CarePlan : BaseModel {
    std::string UserId;   // owner, copied from the plant
    std::string PlantId;
    std::string Icon;     // chosen by the client, free text
    std::string Name;
    int64_t Period = 0;   // days between two due dates
    std::string TargetAction;  // care action code

    static const db::Schema<CarePlan>& schema() {
        static const auto s = db::Schema<CarePlan>("CarePlan")
                                  .base()
                                  .col("user_id", &CarePlan::UserId, "userId").size(50).comment("用户id")
                                  .col("plant_id", &CarePlan::PlantId, "plantId").size(50).index().comment("植物id")
                                  .col("icon", &CarePlan::Icon, "icon").longText()
                                  .col("name", &CarePlan::Name, "name")
                                  .col("period", &CarePlan::Period, "period").comment("周期")
                                  .col("target_action", &CarePlan::TargetAction, "targetAction").size(32).notNull().index().comment("触发动作代码");
        return s;
    }
};

inline void to_json(Json& j, const CarePlan& record) { j = db::recordJson(record); }

}  // namespace brivanta::plant
