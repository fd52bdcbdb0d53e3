/*
 * Opens the first task of each plan held by a new plant, stopping at the first insert that fails.
 */
#include "plant/my_plant.hpp"

namespace brivanta::plant {

Status MyPlant::AfterCreate(db::Executor& tx, db::Time today) const {
    if (!CarePlans) return {};
    for (const auto& plan : *CarePlans) {
        CareTask task = CareTask::OpenFor(plan, today);
        task.UserId = UserId;  // the plant's owner
        if (auto st = db::create(tx, task); !st) return st;
    }
    return {};
}

}  // namespace brivanta::plant
