#pragma once
#include "db/day.hpp"
#include "db/record.hpp"
#include "plant/care_plan.hpp"

namespace brivanta::plant {

inline constexpr int kTaskOpen = 1;
inline constexpr int kTaskCompleted = 2;

// One dated occurrence of a plan. Completing it opens the plan's next one.
struct CareTask : BaseModel {
    std::string PlantId;
    std::string PlanId;
    std::string UserId;
    std::string Name;          // copied from the plan
    std::string Icon;          // copied from the plan
    std::string TargetAction;  // copied from the plan
    db::Time DueDate{};        // local start of the day it is due
    std::optional<db::Time> CompletedAt;
    int Status = 0;            // kTaskOpen or kTaskCompleted

    // The plan's next open task, due `plan.Period` days after the day of `today`.
    static CareTask OpenFor(const CarePlan& plan, db::Time today) {
        CareTask t;
        t.PlantId = plan.PlantId;
        t.PlanId = plan.Id;
        t.UserId = plan.UserId;
        t.Name = plan.Name;
        t.Icon = plan.Icon;
        t.TargetAction = plan.TargetAction;
        t.DueDate = timer::AddDays(today, plan.Period);
        t.Status = kTaskOpen;
        return t;
    }

    // The task a plan opens after a completion today (the completion's next task, or the task
    // of a plan changed after it): due `plan.Period` days after the day of completion, but at
    // least one day after it, so that a plan of period 0 or less cannot be completed over and
    // over on one day (each completion pays sunlight).
    static CareTask NextAfterCompletion(const CarePlan& plan, db::Time completionDay) {
        CarePlan atLeastADay = plan;
        if (atLeastADay.Period < 1) atLeastADay.Period = 1;
        return OpenFor(atLeastADay, completionDay);
    }

    static const db::Schema<CareTask>& schema() {
        static const auto s = db::Schema<CareTask>("CareTask")
                                  .base()
                                  .col("plant_id", &CareTask::PlantId, "plantId").index()
                                  .col("plan_id", &CareTask::PlanId, "planId").index()
                                  .col("user_id", &CareTask::UserId, "userId").index()
                                  .col("name", &CareTask::Name, "name")
                                  .col("icon", &CareTask::Icon, "icon").longText()
                                  .col("target_action", &CareTask::TargetAction, "targetAction").size(32).index().comment("触发动作代码")
                                  .col("due_date", &CareTask::DueDate, "dueDate")
                                  .col("completed_at", &CareTask::CompletedAt, "completedAt")
                                  .col("status", &CareTask::Status, "status")
                                  // The daily reminder reads open tasks by user, then due date;
                                  // done tasks (most of them in time) stay out of the index.
                                  .indexOn({"status", "user_id", "due_date", "id"}, "status = 1", "_open")
                                  // The dashboard's completions per day.
                                  .indexOn({"status", "completed_at"});
        return s;
    }
};

inline void to_json(Json& j, const CareTask& record) { j = db::recordJson(record); }

}  // namespace brivanta::plant
