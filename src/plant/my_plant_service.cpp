#include "plant/my_plant_service.hpp"

#include <set>
#include <unordered_map>

#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "files/oss_references.hpp"
#include "global/db.hpp"
#include "rewards/care_actions.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"

namespace brivanta::service {

namespace {

using model::CarePlan;
using model::CareTask;
using model::MyPlant;

// Picture links are written with one multi-row insert.
Status insertPictureLinks(db::Executor& tx, const std::string& joinBase, const std::string& ownKey,
                          const std::string& ownerId, const std::vector<model::Oss>& files) {
    if (files.empty()) return {};
    std::string sql = "INSERT INTO " + db::tablePrefix() + joinBase + " (" + ownKey + ", oss_id) VALUES ";
    db::Args args;
    for (size_t i = 0; i < files.size(); ++i) {
        sql += i ? ", (?, ?)" : "(?, ?)";
        args.emplace_back(ownerId);
        args.emplace_back(files[i].Id);
    }
    auto r = tx.exec(sql, args);
    if (!r) return r.error();
    return {};
}

Result<MyPlant> ownPlant(db::Executor& ex, const std::string& id, const std::string& userId) {
    return db::Query<MyPlant>(ex).where("id = ? AND user_id = ?", id, userId).take();
}

std::vector<std::string> idsOf(const auto& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.Id);
    return ids;
}

Status removePlans(db::Executor& tx, const std::vector<std::string>& planIds) {
    // Plans without tasks are removed as well; their care records stay.
    if (auto r = db::Query<CarePlan>(tx).unscoped().where("id IN ?", planIds).remove(); !r) return r.error();
    if (auto r = db::Query<CareTask>(tx).unscoped().where("plan_id IN ?", planIds).remove(); !r) return r.error();
    return {};
}

}  // namespace

Status MyPlantService::AddPlant(const std::string& userId, const request::CreateMyPlant& req) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        auto files = service::FilesToAttach(tx, req.ossIds, "plant");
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
        if (auto st = db::create(tx, plant); !st) return st;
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
            plant.CarePlans->push_back(std::move(plan));
        }
        if (auto st = plant.AfterCreate(tx, today); !st) return st;
        if (auto st = insertPictureLinks(tx, "my_plant_oss", "my_plant_id", plant.Id, *files); !st) return st;
        // A caller without a profile changes no row.
        auto raised = db::Query<model::UserProfile>(tx)
                          .where("user_id = ?", userId)
                          .updates({{"plant_count", db::Expr{"plant_count + ?", {int64_t(1)}}}});
        if (!raised) return raised.error();
        return {};
    });
}

Result<PlantPageResult> MyPlantService::PlantPage(const request::PageInfo& info, const std::string& userId) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    PlantPageResult out;
    auto total = db::Query<MyPlant>(**database).where("user_id = ?", userId).count();
    if (!total) return total.error();
    out.total = *total;
    auto list = db::Query<MyPlant>(**database)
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
    auto database = global::requireDb();
    if (!database) return database.error();
    return db::Query<MyPlant>(**database)
        .where("id = ? AND user_id = ?", id, userId)
        .preload("ImgList", "created_at desc")
        .preload("CarePlans")
        .preload("CareRecords", "created_at desc")
        .preload("GrowthRecords", "created_at desc")
        .preload("GrowthRecords.ImgList", "created_at desc")
        .take();
}

Status MyPlantService::UpdatePlant(const std::string& userId, const request::UpdateMyPlant& req) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        auto plant = ownPlant(tx, req.id, userId);
        if (!plant) return plant.error();
        auto written = db::Query<MyPlant>(tx).where("id = ?", plant->Id).updates({
            {"name", req.name},
            {"placement", req.placement},
            {"planting_material", req.plantingMaterial},
            {"pot_material", req.potMaterial},
            {"pot_size", req.potSize},
            {"sunlight", req.sunlight},
        });
        if (!written) return written.error();
        if (req.carePlans.empty()) return {};

        // A plan of another plant (or none at all) would get a task that can never be completed.
        std::set<std::string> listed;
        for (const auto& p : req.carePlans) listed.insert(p.id);
        auto owned = db::Query<CarePlan>(tx)
                         .where("id IN ? AND plant_id = ?", std::vector<std::string>(listed.begin(), listed.end()),
                                plant->Id)
                         .count();
        if (!owned) return owned.error();
        if (*owned != int64_t(listed.size())) return makeError("计划不属于该植物");

        const db::Time today = timer::GetZeroTime();
        for (const auto& p : req.carePlans) {
            auto changed = db::Query<CarePlan>(tx).where("id = ?", p.id).updates({
                {"icon", p.icon},
                {"name", p.name},
                {"period", p.period},
                {"target_action", p.targetAction},
            });
            if (!changed) return changed.error();
            // Open and completed tasks alike.
            if (auto r = db::Query<CareTask>(tx).unscoped().where("plan_id = ?", p.id).remove(); !r) return r.error();
            CarePlan plan;
            plan.Id = p.id;
            plan.PlantId = plant->Id;
            plan.UserId = plant->UserId;
            plan.Name = p.name;
            plan.Icon = p.icon;
            plan.Period = p.period;
            plan.TargetAction = p.targetAction;
            CareTask task = CareTask::OpenFor(plan, today);
            if (auto st = db::create(tx, task); !st) return st;
        }
        return {};
    });
}

Status MyPlantService::DeletePlants(const std::string& userId, const std::vector<std::string>& ids) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        auto plants = db::Query<MyPlant>(tx).where("id IN ? AND user_id = ?", ids, userId).find();
        if (!plants) return plants.error();
        if (plants->empty()) return db::recordNotFound();
        const std::vector<std::string> plantIds = idsOf(*plants);
        const std::string links = db::tablePrefix() + "my_plant_oss";

        std::vector<std::string> ossIds;
        // A failed read only leaves the files in place.
        if (auto r = tx.query("SELECT oss_id FROM " + links + " WHERE my_plant_id IN ?", {plantIds})) {
            for (const auto& row : r->rows) ossIds.push_back(row.empty() ? "" : db::detail::idText(row[0]));
        }
        if (auto r = tx.exec("DELETE FROM " + links + " WHERE my_plant_id IN ?", {plantIds}); !r) return r.error();
        if (auto r = db::Query<CarePlan>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r) return r.error();
        if (auto r = db::Query<CareTask>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r) return r.error();
        if (auto r = db::Query<model::CareRecord>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r)
            return r.error();
        if (auto r = db::Query<model::GrowthRecord>(tx).unscoped().where("plant_id IN ?", plantIds).remove(); !r)
            return r.error();
        if (auto r = db::Query<MyPlant>(tx).unscoped().where("id IN ?", plantIds).remove(); !r) return r.error();
        // Judged last, so that the plants' own growth records no longer count as users. Only the
        // records go: the stored objects stay where they are.
        if (auto r = DeleteUnusedOss(tx, ossIds); !r) return r.error();
        // plant_count counts plants ever added: it stays.
        return {};
    });
}

Status MyPlantService::DeletePlans(const std::string& userId, const std::vector<std::string>& ids) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        auto plans = db::Query<CarePlan>(tx).where("id IN ? AND user_id = ?", ids, userId).find();
        if (!plans) return plans.error();
        if (plans->empty()) return db::recordNotFound();
        return removePlans(tx, idsOf(*plans));
    });
}

Status MyPlantService::AddCarePlan(const std::string& userId, const request::AddPlans& req) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        const db::Time today = timer::GetZeroTime();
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
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        auto plan = db::Query<CarePlan>(tx).where("id = ? AND user_id = ?", id, userId).take();
        if (!plan) return plan.error();
        return removePlans(tx, {plan->Id});
    });
}

Status MyPlantService::AddGrowthRecord(const std::string& userId, const request::CreateGrowthRecord& req) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return (*database)->transaction([&](db::Executor& tx) -> Status {
        auto plant = ownPlant(tx, req.plantId, userId);
        if (!plant) return plant.error();
        auto files = service::FilesToAttach(tx, req.ossIds, "growth record");
        if (!files) return files.error();
        model::GrowthRecord record;
        record.PlantId = plant->Id;
        record.UserId = userId;
        record.Name = req.name;
        record.Tag = req.tag;
        record.Desc = req.desc;
        record.Content = req.content;
        if (auto st = db::create(tx, record); !st) return st;
        return insertPictureLinks(tx, "growth_record_oss", "growth_record_id", record.Id, *files);
    });
}

Result<std::vector<response::PlantTaskVO>> MyPlantService::TodayTask(const std::string& userId) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    const db::Time today = timer::GetZeroTime();
    const db::Time tomorrow = today + std::chrono::hours(24);
    auto tasks = db::Query<CareTask>(**database)
                     .where("user_id = ? AND ((status = 1 AND due_date < ?) OR (status = 2 AND completed_at >= ? AND "
                            "completed_at < ?))",
                            userId, tomorrow, today, tomorrow)
                     .order("due_date ASC")
                     .find();
    if (!tasks) return tasks.error();
    std::vector<response::PlantTaskVO> out;
    if (tasks->empty()) return out;

    struct Group {
        bool expired = false;
        std::vector<CareTask> tasks;
    };
    std::unordered_map<std::string, Group> byPlant;
    std::vector<std::string> plantIds;
    for (auto& t : *tasks) {
        auto [it, added] = byPlant.try_emplace(t.PlantId);
        if (added) plantIds.push_back(t.PlantId);
        if (t.Status == model::kTaskOpen && t.DueDate < today) it->second.expired = true;
        it->second.tasks.push_back(std::move(t));
    }
    auto plants = db::Query<MyPlant>(**database).where("id IN ?", plantIds).preload("ImgList", "created_at desc").find();
    if (!plants) return plants.error();
    // Tasks whose plant no longer exists are not shown.
    for (auto& plant : *plants) {
        auto it = byPlant.find(plant.Id);
        if (it == byPlant.end()) continue;
        out.push_back({std::move(plant), it->second.expired, std::move(it->second.tasks)});
    }
    return out;
}

Result<response::TaskCompletionResult> MyPlantService::CompleteTask(const std::string& taskId,
                                                                    const std::string& remark,
                                                                    const std::string& userId) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    response::TaskCompletionResult out;
    auto st = (*database)->transaction([&](db::Executor& tx) -> Status {
        out = {};
        // Closing only an open task of the caller makes a completion count once: of two
        // simultaneous ones the second finds the row changed (PostgreSQL and MySQL re-check the
        // condition after waiting for the row lock; SQLite serialises write transactions).
        auto closed = db::Query<CareTask>(tx)
                          .where("id = ? AND user_id = ? AND status = ?", taskId, userId, model::kTaskOpen)
                          .updates({{"status", model::kTaskCompleted}, {"completed_at", db::now()}});
        if (!closed) return closed.error();
        if (*closed == 0) return makeError("任务不存在或已完成");

        // The profile lock comes before any plain read, so that every later read (MySQL's
        // snapshot included) sees what the previous holder committed.
        auto profile = db::Query<model::UserProfile>(tx).where("user_id = ?", userId).forUpdate().take();
        if (!profile) return profile.error();
        auto task = db::Query<CareTask>(tx).where("id = ?", taskId).take();
        if (!task) return task.error();
        auto plan = db::Query<CarePlan>(tx).where("id = ?", task->PlanId).take();
        if (!plan) return plan.error();

        // Due from the day of completion, however late the old task was, and never on it.
        CareTask next = CareTask::NextAfterCompletion(*plan, timer::GetZeroTime());
        if (auto st = db::create(tx, next); !st) return st;
        model::CareRecord record;
        record.UserId = plan->UserId;
        record.PlantId = plan->PlantId;
        record.PlanId = plan->Id;
        record.Name = plan->Name;
        record.Icon = plan->Icon;
        record.Remark = remark;
        if (auto st = db::create(tx, record); !st) return st;

        const std::string counter(model::ActionCounterColumn(task->TargetAction));
        const int64_t total = profile->TotalSunlight + kSunlightPerTask;
        auto level = db::Query<model::LevelConfig>(tx)
                         .where("min_sunlight <= ?", total)
                         .order("min_sunlight DESC")
                         .order("id ASC")
                         .take();
        if (!level) {
            if (level.error().notFound()) return makeError("等级配置异常");
            return level.error();
        }
        out.currentLevel = *level;
        out.isLevelUp = level->Id != profile->LevelId;
        auto paid = db::Query<model::UserProfile>(tx).where("user_id = ?", userId).updates({
            {counter, db::Expr{counter + " + 1", {}}},
            {"current_sunlight", profile->CurrentSunlight + kSunlightPerTask},
            {"total_sunlight", total},
            {"level_id", level->Id},
        });
        if (!paid) return paid.error();

        int64_t actionCount = 0;
        const auto& action = task->TargetAction;
        if (action == model::ACT_WATER) actionCount = profile->WaterCount + 1;
        else if (action == model::ACT_FERTILIZE) actionCount = profile->FertilizeCount + 1;
        else if (action == model::ACT_REPOT) actionCount = profile->RepotCount + 1;
        else if (action == model::ACT_PRUNE) actionCount = profile->PruneCount + 1;

        // Failed reads of the held badges or of the badge list win no badge; they do not fail.
        std::set<std::string> held;
        if (auto owned = db::Query<model::UserBadge>(tx).where("user_id = ?", userId).find())
            for (const auto& b : *owned) held.insert(b.BadgeId);
        std::vector<model::BadgeConfig> badges;
        if (auto r = db::Query<model::BadgeConfig>(tx).where("target_action = ?", action).preload("Icon").find())
            badges = std::move(r).value();
        // One badge per completion: the highest tier that qualifies, the first read among equals.
        const model::BadgeConfig* won = nullptr;
        for (const auto& b : badges) {
            if (held.count(b.Id) || actionCount < b.Threshold) continue;
            if (!won || b.Tier > won->Tier) won = &b;
        }
        if (!won) return {};
        model::UserBadge badge = model::UserBadge::Won(userId, won->Id);
        if (auto st = db::create(tx, badge); !st) return st;
        // The badge reward is spendable only: it never moves the level.
        auto reward = db::Query<model::UserProfile>(tx).where("user_id = ?", userId).updates(
            {{"current_sunlight", db::Expr{"current_sunlight + ?", {won->RewardSunlight}}}});
        if (!reward) return reward.error();
        out.newBadge = *won;
        out.isGetBadge = true;
        return {};
    });
    if (!st) return st.error();
    return out;
}

}  // namespace brivanta::service
