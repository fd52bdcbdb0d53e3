/*
 * Carries out what a user does with plants, their plans, tasks and growth records. A plan is kept
 * going by its open task: adding or changing a plan opens one, and completing it closes that task,
 * opens the next, writes a care record and pays a reward. Each writing method runs in one
 * transaction and passes the first error out of it. Where existing plants, plans or tasks are
 * touched, they are first matched against the caller's user id; later statements work by the ids
 * found, so that check has to stay in front.
 */
#include "plant/my_plant_service.hpp"

#include <set>
#include <unordered_map>

#include "db/database.hpp"
#include "db/day.hpp"
#include "db/links.hpp"
#include "db/query.hpp"
#include "rewards/user_profile.hpp"

namespace brivanta::plant {

namespace {

// A plant of another user gives the same not-found error as an unknown id, so the caller cannot
// tell the two apart.
Result<MyPlant> ownPlant(db::Executor& ex, const std::string& id, const std::string& userId) {
    return db::Query<MyPlant>(ex).where("id = ? AND user_id = ?", id, userId).take();
}

std::vector<std::string> idsOf(const auto& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.Id);
    return ids;
}

// Checks no owner: both callers pass ids they have already matched against the user.
Status removePlans(db::Executor& tx, const std::vector<std::string>& planIds) {
    // Plans without tasks are removed as well; their care records stay.
    if (auto r = db::Query<CarePlan>(tx).unscoped().where("id IN ?", planIds).remove(); !r) return r.error();
    if (auto r = db::Query<CareTask>(tx).unscoped().where("plan_id IN ?", planIds).remove(); !r) return r.error();
    return {};
}

// Closing only an open task of the caller makes a completion count once: of two simultaneous
// ones the second finds the row changed (PostgreSQL and MySQL re-check the condition after
// waiting for the row lock; SQLite serialises write transactions).
Status closeOpenTask(db::Executor& tx, const std::string& taskId, const std::string& userId) {
    auto closed = db::Query<CareTask>(tx)
                      .where("id = ? AND user_id = ? AND status = ?", taskId, userId, kTaskOpen)
                      .updates({{"status", kTaskCompleted}, {"completed_at", db::now()}});
    if (!closed) return closed.error();
    // No row changed means an unknown id, another user's task or one already completed; the three
    // share this answer.
    if (*closed == 0) return makeError("任务不存在或已完成", ErrorKind::Conflict);
    return {};
}

// Whether the plan was completed today, by its care records (they outlive the tasks that a change
// of the plan removes). A locking read: made after the plan's tasks were deleted, which waits for
// a completion in progress, it sees that completion's record on every engine.
Result<bool> completedToday(db::Executor& tx, const std::string& planId, db::Time today) {
    // `today` is the start of the day, so a record written at any time since then counts.
    auto record =
        db::Query<CareRecord>(tx).where("plan_id = ? AND created_at >= ?", planId, today).forUpdate().take();
    if (record) return true;
    if (record.error().notFound()) return false;
    // A failed read must not pass for "not completed": the changed plan could then open a task
    // that is due, and paid, again today.
    return record.error();
}

// Due from the day of completion, however late the old task was, and never on it.
Status openNextTask(db::Executor& tx, const CarePlan& plan) {
    // With period 7, a task due on the 1st but completed on the 4th is followed by one due on the
    // 11th, not the 8th. With period 0 the next is due on the 5th.
    CareTask next = CareTask::NextAfterCompletion(plan, timer::GetZeroTime());
    return db::create(tx, next);
}

// Name and icon are copied, so the entry still reads as it did after the plan is changed or
// removed. PlantId brings the record into the plant's detail, and PlanId is what completedToday
// searches by.
Status writeCareRecord(db::Executor& tx, const CarePlan& plan, const std::string& remark) {
    CareRecord record;
    record.UserId = plan.UserId;
    record.PlantId = plan.PlantId;
    record.PlanId = plan.Id;
    record.Name = plan.Name;
    record.Icon = plan.Icon;
    record.Remark = remark;
    return db::create(tx, record);
}

TaskCompletionResult completionAnswer(rewards::TaskReward reward) {
    TaskCompletionResult out;
    out.currentLevel = std::move(reward.level);
    out.isLevelUp = reward.levelUp;
    out.isGetBadge = reward.badge.has_value();
    out.newBadge = std::move(reward.badge);
    return out;
}

}  // namespace

MyPlantService::MyPlantService(db::Database& database, const files::FileReferences& references, const rewards::TaskRewards& rewards)
    : database_(database), references_(references), rewards_(rewards) {}

Status MyPlantService::AddPlant(const std::string& userId, const CreateMyPlant& req) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // The files are resolved before anything is inserted; their ids are needed again for the
        // picture links at the end.
        auto files = files::FilesToAttach(tx, req.ossIds, "plant");
        if (!files) return files.error();
        const db::Time today = timer::GetZeroTime();
        MyPlant plant;
        plant.UserId = userId;
        plant.Name = req.name;
        plant.PlantTime = today;  // the request's plantTime is not used
        plant.Status = 1;
        plant.Placement = req.placement;
        plant.PotMaterial = req.potMaterial;
        plant.PotSize = req.potSize;
        plant.Sunlight = req.sunlight;
        plant.PlantingMaterial = req.plantingMaterial;
        // The plant goes in first because its plans and picture links refer to plant.Id.
        if (auto st = db::create(tx, plant); !st) return st;
        // Set even when the request has no plans, so that push_back has a vector to work on;
        // AfterCreate then simply loops over nothing.
        plant.CarePlans = std::vector<CarePlan>{};
        for (const auto& item : req.carePlans) {
            CarePlan plan;
            plan.UserId = userId;
            plan.PlantId = plant.Id;
            plan.Icon = item.icon;
            plan.Name = item.name;
            plan.Period = item.period;
            plan.TargetAction = item.targetAction;
            if (auto st = db::create(tx, plan); !st) return st;
            // Kept only after its insert, since AfterCreate copies plan.Id into the task it opens.
            plant.CarePlans->push_back(std::move(plan));
        }
        if (auto st = plant.AfterCreate(tx, today); !st) return st;
        // Picture links are written with one multi-row insert.
        if (auto st = db::Links<MyPlant>(tx, "ImgList").add(plant.Id, idsOf(*files)); !st) return st;
        // A caller without a profile changes no row.
        auto raised = db::Query<rewards::UserProfile>(tx)
                          .where("user_id = ?", userId)
                          .updates({{"plant_count", db::Expr{"plant_count + ?", {int64_t(1)}}}});
        if (!raised) return raised.error();
        return {};
    });
}

Result<PlantPageResult> MyPlantService::PlantPage(const core::PageInfo& info, const std::string& userId) const {
    PlantPageResult out;
    // Counted by a query of its own, outside a transaction: a plant added between the two reads
    // can be in the list but not in the total. Both must keep the same condition.
    auto total = db::Query<MyPlant>(database_).where("user_id = ?", userId).count();
    if (!total) return total.error();
    out.total = *total;
    auto list = db::Query<MyPlant>(database_)
                    .where("user_id = ?", userId)
                    .order("created_at desc")
                    .page(info)
                    .preload("ImgList", "created_at desc")
                    .find();
    if (!list) return list.error();
    out.list = std::move(list).value();
    return out;
}

Result<MyPlant> MyPlantService::PlantDetail(const std::string& id, const std::string& userId) const {
    // Loads the plant with everything the detail shows. CareTasks is left out, so it stays unset
    // in the result; the user's current tasks come from TodayTask.
    return db::Query<MyPlant>(database_)
        .where("id = ? AND user_id = ?", id, userId)
        .preload("ImgList", "created_at desc")
        .preload("CarePlans")
        .preload("CareRecords", "created_at desc")
        .preload("GrowthRecords", "created_at desc")
        .preload("GrowthRecords.ImgList", "created_at desc")
        .take();
}

Status MyPlantService::UpdatePlant(const std::string& userId, const UpdateMyPlant& req) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto plant = ownPlant(tx, req.id, userId);
        if (!plant) return plant.error();
        // All six fields are written as they come, without comparing them to the old values, so a
        // request has to repeat what should stay the same.
        auto written = db::Query<MyPlant>(tx).where("id = ?", plant->Id).updates({
            {"name", req.name},
            {"placement", req.placement},
            {"planting_material", req.plantingMaterial},
            {"pot_material", req.potMaterial},
            {"pot_size", req.potSize},
            {"sunlight", req.sunlight},
        });
        if (!written) return written.error();
        // Plans are changed only when listed; those left out of the request keep their values and
        // tasks.
        if (req.carePlans.empty()) return {};

        // A plan of another plant (or none at all) would get a task that can never be completed.
        std::set<std::string> listed;
        for (const auto& p : req.carePlans) listed.insert(p.id);
        auto owned = db::Query<CarePlan>(tx)
                         .where("id IN ? AND plant_id = ?", std::vector<std::string>(listed.begin(), listed.end()),
                                plant->Id)
                         .count();
        if (!owned) return owned.error();
        if (*owned != int64_t(listed.size())) return makeError("计划不属于该植物", ErrorKind::Invalid);

        const db::Time today = timer::GetZeroTime();
        for (const auto& p : req.carePlans) {
            // The id alone is enough here, as the count above has tied each listed plan to this
            // plant.
            auto changed = db::Query<CarePlan>(tx).where("id = ?", p.id).updates({
                {"icon", p.icon},
                {"name", p.name},
                {"period", p.period},
                {"target_action", p.targetAction},
            });
            if (!changed) return changed.error();
            // Open and completed tasks alike.
            if (auto r = db::Query<CareTask>(tx).unscoped().where("plan_id = ?", p.id).remove(); !r) return r.error();
            // Put together from the values just written instead of being read back; it serves only
            // as the source for the new task.
            CarePlan plan;
            plan.Id = p.id;
            plan.PlantId = plant->Id;
            plan.UserId = plant->UserId;
            plan.Name = p.name;
            plan.Icon = p.icon;
            plan.Period = p.period;
            plan.TargetAction = p.targetAction;
            // A plan completed today reopens tomorrow at the earliest, as a completion does:
            // otherwise changing a plan of period 0 would pay for the same day's care again.
            auto done = completedToday(tx, plan.Id, today);
            if (!done) return done.error();
            // With period 0 the new task is due tomorrow if the plan was completed today, and
            // today if not. From period 1 up both branches give the same date.
            CareTask task = *done ? CareTask::NextAfterCompletion(plan, today) : CareTask::OpenFor(plan, today);
            if (auto st = db::create(tx, task); !st) return st;
        }
        return {};
    });
}

Status MyPlantService::DeletePlants(const std::string& userId, const std::vector<std::string>& ids) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Ids of other users' plants drop out here without an error. The deletes below go by
        // plantIds and not by the requested ids, because they no longer check the owner.
        auto plants = db::Query<MyPlant>(tx).where("id IN ? AND user_id = ?", ids, userId).find();
        if (!plants) return plants.error();
        if (plants->empty()) return db::recordNotFound();
        const std::vector<std::string> plantIds = idsOf(*plants);
        db::Links<MyPlant> pictures(tx, "ImgList");
        // A failed read only leaves the files in place.
        const std::vector<std::string> ossIds = pictures.others(plantIds).value_or({});
        if (auto r = pictures.remove(plantIds); !r) return r.error();
        if (auto r = db::Query<CarePlan>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r) return r.error();
        if (auto r = db::Query<CareTask>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r) return r.error();
        if (auto r = db::Query<CareRecord>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r)
            return r.error();
        if (auto r = db::Query<GrowthRecord>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r)
            return r.error();
        if (auto r = db::Query<MyPlant>(tx).unscoped().where("id IN ?", plantIds).remove(); !r) return r.error();
        // Judged last, so that the plants' own growth records no longer count as users. Only the
        // records go: the stored objects stay where they are.
        if (auto r = references_.DeleteUnused(tx, ossIds); !r) return r.error();
        // plant_count counts plants ever added: it stays.
        return {};
    });
}

Status MyPlantService::DeletePlans(const std::string& userId, const std::vector<std::string>& ids) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // As with plants, ids that are not the caller's are passed over, and only the plans found
        // are handed on.
        auto plans = db::Query<CarePlan>(tx).where("id IN ? AND user_id = ?", ids, userId).find();
        if (!plans) return plans.error();
        if (plans->empty()) return db::recordNotFound();
        return removePlans(tx, idsOf(*plans));
    });
}

Status MyPlantService::AddCarePlan(const std::string& userId, const AddPlans& req) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        const db::Time today = timer::GetZeroTime();
        // The plant is looked up for each item, so one request can serve several plants. An item
        // whose plant is not the caller's ends the whole request with an error; an empty list
        // succeeds without writing.
        for (const auto& item : req.carePlan) {
            auto plant = ownPlant(tx, item.plantId, userId);
            if (!plant) return plant.error();
            CarePlan plan;
            plan.UserId = plant->UserId;
            plan.PlantId = plant->Id;
            plan.Icon = item.icon;
            plan.Name = item.name;
            plan.Period = item.period;
            plan.TargetAction = item.targetAction;
            if (auto st = db::create(tx, plan); !st) return st;
            CareTask task = CareTask::OpenFor(plan, today);
            if (auto st = db::create(tx, task); !st) return st;
        }
        return {};
    });
}

Status MyPlantService::DeletePlan(const std::string& userId, const std::string& id) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Looked up first so that a plan that is missing or not the caller's is reported, which a
        // delete matching no row would not do.
        auto plan = db::Query<CarePlan>(tx).where("id = ? AND user_id = ?", id, userId).take();
        if (!plan) return plan.error();
        return removePlans(tx, {plan->Id});
    });
}

Status MyPlantService::AddGrowthRecord(const std::string& userId, const CreateGrowthRecord& req) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // The plant must be the caller's before the note is written; the record then takes its id
        // from the row found.
        auto plant = ownPlant(tx, req.plantId, userId);
        if (!plant) return plant.error();
        auto files = files::FilesToAttach(tx, req.ossIds, "growth record");
        if (!files) return files.error();
        GrowthRecord record;
        record.PlantId = plant->Id;
        record.UserId = userId;
        record.Name = req.name;
        record.Tag = req.tag;
        record.Desc = req.desc;
        record.Content = req.content;
        if (auto st = db::create(tx, record); !st) return st;
        // Comes after the insert because the links refer to record.Id.
        return db::Links<GrowthRecord>(tx, "ImgList").add(record.Id, idsOf(*files));
    });
}

Result<std::vector<PlantTaskVO>> MyPlantService::TodayTask(const std::string& userId) const {
    const db::Time today = timer::GetZeroTime();
    const db::Time tomorrow = today + std::chrono::hours(24);
    // If today is the 4th, this finds open tasks due on the 4th or earlier, and tasks completed
    // during the 4th whatever their due date. The end is exclusive, so an open task due at the
    // start of the 5th waits until then. The literals 1 and 2 are kTaskOpen and kTaskCompleted and
    // must change with them.
    auto tasks = db::Query<CareTask>(database_)
                     .where("user_id = ? AND ((status = 1 AND due_date < ?) OR (status = 2 AND completed_at >= ? AND "
                            "completed_at < ?))",
                            userId, tomorrow, today, tomorrow)
                     .order("due_date ASC")
                     .find();
    if (!tasks) return tasks.error();
    std::vector<PlantTaskVO> out;
    if (tasks->empty()) return out;

    struct Group {
        bool expired = false;
        std::vector<CareTask> tasks;
    };
    std::unordered_map<std::string, Group> byPlant;
    std::vector<std::string> plantIds;
    for (auto& t : *tasks) {
        // try_emplace returns the existing group for a plant already seen, so each plant id enters
        // plantIds once.
        auto [it, added] = byPlant.try_emplace(t.PlantId);
        if (added) plantIds.push_back(t.PlantId);
        // One overdue open task marks the whole plant; a late task that was completed today does
        // not. The task's fields are read before it is moved into the group.
        if (t.Status == kTaskOpen && t.DueDate < today) it->second.expired = true;
        it->second.tasks.push_back(std::move(t));
    }
    // This query names no order, so the order by due date is kept only among the tasks of one
    // plant.
    auto plants = db::Query<MyPlant>(database_).where("id IN ?", plantIds).preload("ImgList", "created_at desc").find();
    if (!plants) return plants.error();
    // Tasks whose plant no longer exists are not shown.
    for (auto& plant : *plants) {
        auto it = byPlant.find(plant.Id);
        if (it == byPlant.end()) continue;
        out.push_back({std::move(plant), it->second.expired, std::move(it->second.tasks)});
    }
    return out;
}

Result<TaskCompletionResult> MyPlantService::CompleteTask(const std::string& taskId,
                                                                    const std::string& remark,
                                                                    const std::string& userId) const {
    TaskCompletionResult out;
    auto st = database_.transaction([&](db::Executor& tx) -> Status {
        // Cleared at the start of the lambda, so that nothing of an earlier attempt could remain
        // if it were run again.
        out = {};
        // Closing comes first: a repeated completion stops here, before a next task, a care record
        // or a reward is written.
        if (auto st = closeOpenTask(tx, taskId, userId); !st) return st;
        // The profile lock comes before any plain read, so that every later read (MySQL's
        // snapshot included) sees what the previous holder committed.
        auto profile = rewards_.LockProfile(tx, userId);
        if (!profile) return profile.error();
        // The update gave back only a row count, so the task is read now for its plan and action.
        // The owner was already part of the closing condition.
        auto task = db::Query<CareTask>(tx).where("id = ?", taskId).take();
        if (!task) return task.error();
        auto plan = db::Query<CarePlan>(tx).where("id = ?", task->PlanId).take();
        // Without its plan there is nothing to open next, so the completion fails as a whole.
        if (!plan) return plan.error();
        if (auto st = openNextTask(tx, *plan); !st) return st;
        if (auto st = writeCareRecord(tx, *plan, remark); !st) return st;
        // Paid by the action copied into the task when it was opened, while the next task and the
        // care record take their values from the plan.
        auto reward = rewards_.Pay(tx, *profile, task->TargetAction);
        if (!reward) return reward.error();
        out = completionAnswer(std::move(*reward));
        return {};
    });
    if (!st) return st.error();
    return out;
}

}  // namespace brivanta::plant
