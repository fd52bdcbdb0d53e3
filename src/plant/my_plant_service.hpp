#pragma once
// A user's plants, care plans, growth records, today's care tasks and task completion.
// Every operation acts only on the caller's own plants, plans, tasks and records: another
// user's id behaves like an unknown one. Each write runs in one transaction.
#include <string>
#include <vector>

#include "core/paging.hpp"
#include "core/result.hpp"
#include "files/oss_references.hpp"
#include "plant/my_plant.hpp"
#include "plant/plant_answers.hpp"
#include "plant/plant_requests.hpp"
#include "rewards/task_rewards.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::plant {

struct PlantPageResult {
    std::vector<MyPlant> list;
    int64_t total = 0;
};

class MyPlantService {
public:
    // Deleting plants removes the file records that `references` finds unused; completing a task
    // pays through `rewards`. All three must outlive the service.
    MyPlantService(db::Database& database, const files::FileReferences& references, const rewards::TaskRewards& rewards);

    // The plant with its plans (one open task each, from the after-insert hook), its pictures
    // (unknown file ids skipped) and plant_count + 1 on the caller's profile.
    Status AddPlant(const std::string& userId, const CreateMyPlant& req) const;
    // The caller's plants, newest first, each with its pictures (newest first).
    Result<PlantPageResult> PlantPage(const core::PageInfo& info, const std::string& userId) const;
    // The plant with pictures, plans, care records and growth records (with their pictures).
    Result<MyPlant> PlantDetail(const std::string& id, const std::string& userId) const;
    // Six plant columns and four columns of each listed plan, written in full; each listed plan's
    // tasks are replaced by one new open task. Every listed plan must belong to the plant.
    Status UpdatePlant(const std::string& userId, const UpdateMyPlant& req) const;
    // The caller's plants among `ids` with their picture links, their plans, tasks, care and
    // growth records, and the file records that nothing else shows. Fails when none is the caller's.
    Status DeletePlants(const std::string& userId, const std::vector<std::string>& ids) const;
    // The caller's plans among `ids` and their tasks; fails when none is the caller's.
    Status DeletePlans(const std::string& userId, const std::vector<std::string>& ids) const;
    // Each plan with its first open task; fails as a whole when a plant is not the caller's.
    Status AddCarePlan(const std::string& userId, const AddPlans& req) const;
    Status DeletePlan(const std::string& userId, const std::string& id) const;
    Status AddGrowthRecord(const std::string& userId, const CreateGrowthRecord& req) const;

    // Open tasks due today or earlier and tasks completed today, grouped by plant. Empty when
    // there is none. Three statements.
    Result<std::vector<PlantTaskVO>> TodayTask(const std::string& userId) const;
    // Closes the caller's open task, opens the plan's next one, writes a care record and pays
    // the rewards. A task already completed (or being completed by another request) fails.
    Result<TaskCompletionResult> CompleteTask(const std::string& taskId, const std::string& remark,
                                                       const std::string& userId) const;

private:
    db::Database& database_;
    const files::FileReferences& references_;
    const rewards::TaskRewards& rewards_;
};

}  // namespace brivanta::plant
