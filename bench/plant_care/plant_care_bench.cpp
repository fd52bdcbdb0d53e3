// Seeder and database floor of the plant-care benchmark.
//
//   plant_care_bench seed  CONFIG OUTDIR [USERS] [PLANTS] [PLANS] [SPARE]
//       Creates the tables of CONFIG's database, the level and badge tables, and USERS users
//       (2000), each with a profile and PLANTS plants (5) of PLANS plans (3, at most 3): watering
//       due today, fertilising due yesterday, pruning due in two days, each plant with one
//       picture. Every plan also gets SPARE (4) further open tasks due in a month, which
//       completions may use up without changing today's list. Writes OUTDIR/users.tsv
//       (user id, token) and OUTDIR/tasks.tsv (open task id, user id, token; shuffled).
//   plant_care_bench floor CONFIG today    USERS_TSV THREADS SECONDS
//   plant_care_bench floor CONFIG complete TASKS_TSV THREADS SECONDS
//       Runs the statements of GET /plant/todayTask or POST /plant/completeTask through the data
//       layer (no HTTP, no JSON, no token) from THREADS threads for SECONDS seconds, and prints
//       "ops=N failed=F seconds=S rate=R".
//
// The floor repeats MyPlantService's statements one for one; keep the two in step.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/database_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "core/uniqueid.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"
#include "plant/my_plant.hpp"
#include "plant/my_plant_service.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/care_actions.hpp"
#include "rewards/level_config.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"

using namespace brivanta;

namespace {

using bench::die;
using bench::must;

// Rows of one record type in multi-row inserts of `chunk` rows; ids and times as create() sets them.
template <class T> Status insertMany(db::Executor& tx, std::vector<T>& rows, size_t chunk = 100) {
    // The schema supplies the names, the placeholders and the values, all in the same column
    // order. A new column of the record type is thus picked up without a change here.
    const auto& cols = T::schema().columns();
    std::string names;
    for (const auto& c : cols) names += (names.empty() ? "\"" : ", \"") + c.info.name + "\"";
    // The placeholder group of one row: three columns give "(?, ?, ?)".
    std::string one = "(";
    for (size_t i = 0; i < cols.size(); ++i) one += i ? ", ?" : "?";
    one += ")";
    // Read once, so all rows of a call carry the same creation and update time.
    const db::Time now = db::now();
    for (auto& r : rows) {
        // Ids set by the caller are kept, because other rows may already refer to them. Missing
        // ones are generated and stay in the caller's rows after the call.
        if (r.Id.empty()) r.Id = uniqueid::GenerateId();
        r.CreatedAt = r.UpdatedAt = now;
    }
    // Splits the rows so that no statement grows without bound in text and parameters: 250 rows
    // with a chunk of 100 make statements of 100, 100 and 50. An empty vector sends nothing. The
    // chunk must be above 0, or the loop would not advance.
    for (size_t at = 0; at < rows.size(); at += chunk) {
        std::string sql = "INSERT INTO " + T::schema().tableName() + " (" + names + ") VALUES ";
        db::Args args;
        for (size_t i = at; i < std::min(rows.size(), at + chunk); ++i) {
            sql += (i == at ? "" : ", ") + one;
            for (const auto& c : cols) args.emplace_back(db::Param(c.get(rows[i])));
        }
        // Stops at the first failed chunk. Earlier chunks have been executed by then, so it is the
        // caller's transaction that has to undo them.
        if (auto r = tx.exec(sql, args); !r) return r.error();
    }
    return {};
}

// Fills the table that joins plants to their pictures. Its rows are plain id pairs, so they are
// written with direct SQL rather than through insertMany. Up to 200 pairs, or 400 parameters, go
// into one statement.
Status insertLinks(db::Executor& tx, const std::vector<std::pair<std::string, std::string>>& links) {
    for (size_t at = 0; at < links.size(); at += 200) {
        std::string sql = "INSERT INTO " + db::tablePrefix() + "my_plant_oss (my_plant_id, oss_id) VALUES ";
        db::Args args;
        for (size_t i = at; i < std::min(links.size(), at + 200); ++i) {
            sql += i == at ? "(?, ?)" : ", (?, ?)";
            args.emplace_back(links[i].first);
            args.emplace_back(links[i].second);
        }
        if (auto r = tx.exec(sql, args); !r) return r.error();
    }
    return {};
}

// Creates the levels and badges that completeTask looks up when it pays a reward. All are inserted
// in one transaction, and their ids are generated by insertMany.
void seedConfigTables(db::Database& database) {
    must(database.transaction([](db::Executor& tx) -> Status {
             std::vector<rewards::LevelConfig> levels;
             const int64_t mins[] = {500, 2000, 5000, 20000, 100000};
             // Numbering starts at 2: the first entry makes level 2 from 500 sunlight, the last
             // one level 6 from 100000.
             for (int i = 0; i < 5; ++i) {
                 rewards::LevelConfig l;
                 l.Level = i + 2;
                 l.Title = "level-" + std::to_string(i + 2);
                 l.MinSunlight = mins[i];
                 levels.push_back(l);
             }
             if (auto st = insertMany(tx, levels); !st) return st;
             std::vector<rewards::BadgeConfig> badges;
             struct B { const char* action; int tier; int64_t threshold, reward; } defs[] = {
                 {"ACT_WATER", 1, 5, 10}, {"ACT_WATER", 2, 10, 30}, {"ACT_WATER", 3, 50, 100},
                 {"ACT_FERTILIZE", 1, 5, 10}, {"ACT_FERTILIZE", 2, 20, 40}, {"ACT_PRUNE", 1, 5, 10},
             };
             // Tiers of one action share a GroupId and rise with their thresholds, and
             // completeTask relies on the tier to choose the highest badge reached.
             for (const auto& d : defs) {
                 rewards::BadgeConfig b;
                 b.Name = std::string(d.action) + "-" + std::to_string(d.tier);
                 b.Dimension = "PERSISTENCE";
                 b.GroupId = d.action;
                 b.Tier = d.tier;
                 b.TargetAction = d.action;
                 b.Threshold = d.threshold;
                 b.Comparator = ">=";
                 b.RewardSunlight = d.reward;
                 b.Sort = 1;
                 badges.push_back(b);
             }
             return insertMany(tx, badges);
         }),
         "levels and badges");
}

// Builds the users in memory batch by batch, writes each batch in one transaction and then issues
// its tokens. The task list is gathered over all batches and written at the end, once it can be
// shuffled as a whole.
int seed(const std::string& configPath, const std::string& outDir, int users, int plantsPerUser, int plansPerPlant,
         int spare) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    must(app::MigrateTable(*database), "tables");
    seedConfigTables(*database);

    struct PlanDef { const char* name; const char* action; int64_t period; };
    // A plant gets the first plansPerPlant entries, so their order matters: one plan per plant
    // means watering only, two add fertilising.
    const PlanDef planDefs[] = {{"浇水", "ACT_WATER", 0}, {"施肥", "ACT_FERTILIZE", -1}, {"修剪", "ACT_PRUNE", 2}};
    // The array above has three entries and is indexed by plan number, so a larger argument would
    // read past its end.
    plansPerPlant = std::clamp(plansPerPlant, 0, 3);
    // Taken once, so that all batches share the same day even if seeding runs past midnight.
    const db::Time today = timer::GetZeroTime();

    std::ofstream usersOut(outDir + "/users.tsv");
    std::vector<std::string> taskLines;
    // With the defaults, a batch of 50 users holds 250 plants, 750 plans and 3750 tasks. 120 users
    // would make batches of 50, 50 and 20.
    const int batch = 50;
    for (int first = 0; first < users; first += batch) {
        std::vector<identity::User> us;
        std::vector<rewards::UserProfile> profiles;
        std::vector<files::Oss> files;
        std::vector<plant::MyPlant> plants;
        std::vector<plant::CarePlan> plans;
        std::vector<plant::CareTask> tasks;
        std::vector<std::pair<std::string, std::string>> links;
        for (int u = first; u < std::min(users, first + batch); ++u) {
            identity::User user;
            // Ids are assigned here and not at insertion, because profiles, plants, plans and
            // links refer to them before any row is written.
            user.Id = uniqueid::GenerateId();
            user.Name = "bench-" + std::to_string(u);
            user.MiniOpenId = "bench-open-" + std::to_string(u);
            rewards::UserProfile profile;
            profile.UserId = user.Id;
            profile.MiniOpenId = user.MiniOpenId;
            profile.Nickname = user.Name;
            profile.LevelId = rewards::kStartingLevelId;
            profile.PlantCount = plantsPerUser;
            for (int p = 0; p < plantsPerUser; ++p) {
                files::Oss file;
                file.Id = uniqueid::GenerateId();
                file.Name = "plant.jpg";
                file.Url = "http://127.0.0.1/bench/" + file.Id + ".jpg";
                file.Tag = file.Suffix = "jpg";
                file.Key = file.Id + ".jpg";
                // The id stands in for a digest, which gives each picture record a value of its
                // own.
                file.MD5 = file.Id;
                plant::MyPlant plant;
                plant.Id = uniqueid::GenerateId();
                plant.UserId = user.Id;
                plant.Name = "植物" + std::to_string(p);
                plant.PlantTime = today;
                plant.Status = 1;
                plant.Placement = "窗台";
                plant.PotMaterial = "陶";
                plant.PotSize = "15cm";
                plant.Sunlight = "散射光";
                plant.PlantingMaterial = "泥炭";
                links.emplace_back(plant.Id, file.Id);
                for (int k = 0; k < plansPerPlant; ++k) {
                    plant::CarePlan plan;
                    plan.Id = uniqueid::GenerateId();
                    plan.UserId = user.Id;
                    plan.PlantId = plant.Id;
                    plan.Icon = "icon-" + std::string(planDefs[k].action);
                    plan.Name = planDefs[k].name;
                    plan.Period = planDefs[k].period;
                    plan.TargetAction = planDefs[k].action;
                    // Pass 0 makes the plan's regular task. Passes 1 to spare make the further
                    // ones, due 31 to 34 days from now with the default of 4, well outside today's
                    // window. A spare of 0 leaves just the regular task.
                    for (int s = 0; s <= spare; ++s) {
                        plant::CareTask task = plant::CareTask::OpenFor(plan, today);
                        if (s > 0) task.DueDate = timer::AddDays(today, 30 + s);
                        task.Id = uniqueid::GenerateId();
                        tasks.push_back(task);
                    }
                    // Moved only after its tasks have been built from it. The file, plant and user
                    // below likewise move once their ids have been used.
                    plans.push_back(std::move(plan));
                }
                files.push_back(std::move(file));
                plants.push_back(std::move(plant));
            }
            us.push_back(std::move(user));
            profiles.push_back(std::move(profile));
        }
        // Rows are inserted after the rows they refer to: plants after users, links after files
        // and plants, tasks after plans. One transaction per batch keeps a failed batch from
        // leaving users without their plants.
        must(database->transaction([&](db::Executor& tx) -> Status {
                 if (auto st = insertMany(tx, us); !st) return st;
                 if (auto st = insertMany(tx, profiles); !st) return st;
                 if (auto st = insertMany(tx, files); !st) return st;
                 if (auto st = insertMany(tx, plants); !st) return st;
                 if (auto st = insertLinks(tx, links); !st) return st;
                 if (auto st = insertMany(tx, plans); !st) return st;
                 return insertMany(tx, tasks);
             }),
             "users");
        // Tokens are issued after the batch is stored, so users.tsv lists only users that exist.
        // The map lets the task lines below reuse a token instead of signing one per task.
        std::unordered_map<std::string, std::string> tokens;
        for (const auto& u : us) {
            auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = u.Id});
            tokens[u.Id] = must(identity::NewJWT().CreateToken(claims), "token");
            usersOut << u.Id << '\t' << tokens[u.Id] << '\n';
        }
        for (const auto& t : tasks) taskLines.push_back(t.Id + '\t' + t.UserId + '\t' + tokens[t.UserId]);
    }
    // Fresh statistics, as the engine's own maintenance would gather them after such growth.
    if (database->engine() != db::Engine::Mysql) must(database->exec("ANALYZE", {}), "analyze");
    // The fixed seed makes the shuffle repeatable: the same number of lines is rearranged the same
    // way with the same standard library, though the generated ids differ.
    std::mt19937 random(20240601);
    // Unshuffled, neighbouring lines would belong to the same user, and threads taking them at
    // once would queue for that user's profile row in completeTask.
    std::shuffle(taskLines.begin(), taskLines.end(), random);
    std::ofstream tasksOut(outDir + "/tasks.tsv");
    for (const auto& line : taskLines) tasksOut << line << '\n';
    // The defaults give 2000 users, 10000 plants, 30000 plans and 150000 open tasks.
    std::printf("seeded %d users, %d plants, %zu plans, %zu open tasks\n", users, users * plantsPerUser,
                size_t(users) * plantsPerUser * plansPerPlant, taskLines.size());
    (void)database->close();
    return 0;
}

// ---------------------------------------------------------------- floor

// GET /plant/todayTask: the tasks of today's window, then their plants with pictures.
Status todayTask(db::Executor& ex, const std::string& userId) {
    // The window runs from midnight today up to, but not including, midnight tomorrow. Open tasks
    // have no lower limit, so one due yesterday is still listed, while completed ones count only
    // if closed today.
    const db::Time today = timer::GetZeroTime();
    const db::Time tomorrow = today + std::chrono::hours(24);
    auto tasks = db::Query<plant::CareTask>(ex)
                     .where("user_id = ? AND ((status = 1 AND due_date < ?) OR (status = 2 AND completed_at >= ? AND "
                            "completed_at < ?))",
                            userId, tomorrow, today, tomorrow)
                     .order("due_date ASC")
                     .find();
    if (!tasks) return tasks.error();
    // An empty list is returned as an error so that a user without tasks counts as a failed
    // operation and not as a very fast one. It also means the plant query below always has at
    // least one id.
    if (tasks->empty()) return makeError("no task listed");
    std::vector<std::string> plantIds;
    // Several tasks can belong to one plant. Each plant id is kept once, in the order of its first
    // task, so three tasks of one plant ask for one plant.
    std::set<std::string> seen;
    for (const auto& t : *tasks)
        if (seen.insert(t.PlantId).second) plantIds.push_back(t.PlantId);
    // The preload also fetches the pictures of the plants. The result is only checked for errors,
    // as the floor measures the reading and has no answer to build.
    auto plants = db::Query<plant::MyPlant>(ex).where("id IN ?", plantIds).preload("ImgList", "created_at desc").find();
    if (!plants) return plants.error();
    return {};
}

// POST /plant/completeTask: the one transaction of a completion.
Status completeTask(db::Database& database, const std::string& taskId, const std::string& userId) {
    // The same transaction wrapper as the server's (writers queue in-process on SQLite).
    return database.transaction([&](db::Executor& tx) -> Status {
        // The status condition makes this update the guard of the whole completion. If two threads
        // try the same task, only one changes a row; the other gets 0 and leaves with an error
        // before anything is paid. The user condition keeps a task from being closed for someone
        // else.
        auto closed = db::Query<plant::CareTask>(tx)
                          .where("id = ? AND user_id = ? AND status = ?", taskId, userId, plant::kTaskOpen)
                          .updates({{"status", plant::kTaskCompleted}, {"completed_at", db::now()}});
        if (!closed) return closed.error();
        if (*closed == 0) return makeError("task not open");
        // Locks the profile until the transaction ends. The sunlight written below is computed
        // from these values, so without the lock two completions by one user could both start from
        // 100 and both write 150.
        auto profile = db::Query<rewards::UserProfile>(tx).where("user_id = ?", userId).forUpdate().take();
        if (!profile) return profile.error();
        // Read after the update for its plan and action, which the parameters of this function do
        // not give.
        auto task = db::Query<plant::CareTask>(tx).where("id = ?", taskId).take();
        if (!task) return task.error();
        auto plan = db::Query<plant::CarePlan>(tx).where("id = ?", task->PlanId).take();
        if (!plan) return plan.error();
        // Each completion opens the plan's next task, so the number of open tasks stays the same.
        plant::CareTask next = plant::CareTask::OpenFor(*plan, timer::GetZeroTime());
        if (auto st = db::create(tx, next); !st) return st;
        plant::CareRecord record;
        record.UserId = plan->UserId;
        record.PlantId = plan->PlantId;
        record.PlanId = plan->Id;
        record.Name = plan->Name;
        record.Icon = plan->Icon;
        record.Remark = "bench";
        if (auto st = db::create(tx, record); !st) return st;
        const std::string counter(rewards::ActionCounterColumn(task->TargetAction));
        // The level is chosen by the total after this reward: 480 becomes 530, which reaches the
        // level that starts at 500.
        const int64_t total = profile->TotalSunlight + 50;
        // The highest minimum not above the total wins, and the id decides between equal minimums
        // so that the choice is always the same.
        auto level = db::Query<rewards::LevelConfig>(tx)
                         .where("min_sunlight <= ?", total)
                         .order("min_sunlight DESC")
                         .order("id ASC")
                         .take();
        if (!level) return level.error();
        // The counter is raised inside the database through an expression, because its column
        // depends on the action. The sunlight, total and level are written as values worked out
        // from the locked profile.
        auto paid = db::Query<rewards::UserProfile>(tx).where("user_id = ?", userId).updates({
            {counter, db::Expr{counter + " + 1", {}}},
            {"current_sunlight", profile->CurrentSunlight + 50},
            {"total_sunlight", total},
            {"level_id", level->Id},
        });
        if (!paid) return paid.error();
        // The profile was read before the update, so 1 is added to get the count that includes
        // this completion. An action with another counter column leaves 0, which is below all the
        // seeded thresholds.
        int64_t count = 0;
        if (counter == "water_count") count = profile->WaterCount + 1;
        else if (counter == "fertilize_count") count = profile->FertilizeCount + 1;
        else if (counter == "repot_count") count = profile->RepotCount + 1;
        else if (counter == "prune_count") count = profile->PruneCount + 1;
        // Badges already held are passed over below, so that none is won and paid a second time.
        std::set<std::string> held;
        if (auto owned = db::Query<rewards::UserBadge>(tx).where("user_id = ?", userId).find())
            for (const auto& b : *owned) held.insert(b.BadgeId);
        std::vector<rewards::BadgeConfig> badges;
        if (auto r = db::Query<rewards::BadgeConfig>(tx).where("target_action = ?", task->TargetAction).preload("Icon").find())
            badges = std::move(r).value();
        // Picks the highest tier that is reached and not yet held, at most one per completion. A
        // tenth watering with tier 1 held wins tier 2, whose threshold is 10. The pointer stays
        // valid because the vector is not changed after this.
        const rewards::BadgeConfig* won = nullptr;
        for (const auto& b : badges)
            if (!held.count(b.Id) && count >= b.Threshold && (!won || b.Tier > won->Tier)) won = &b;
        // Most completions win nothing and end here with their work done; the badge row and its
        // reward are extra statements for the others.
        if (!won) return {};
        rewards::UserBadge badge = rewards::UserBadge::Won(userId, won->Id);
        if (auto st = db::create(tx, badge); !st) return st;
        // Adds to the stored balance, because the profile in memory is older than the update
        // above. From 100 the reward makes 150, and a badge worth 10 makes 160; adding to the
        // value in memory would give 110. The total is left alone, so badges do not raise the
        // level.
        auto reward = db::Query<rewards::UserProfile>(tx).where("user_id = ?", userId).updates(
            {{"current_sunlight", db::Expr{"current_sunlight + ?", {won->RewardSunlight}}}});
        if (!reward) return reward.error();
        return {};
    });
}

// Runs one scenario over the rows of a list written by seed(): users.tsv for today, tasks.tsv for
// complete. The columns are read by position, so list and scenario must match.
int runFloor(const std::string& configPath, const std::string& scenario, const std::string& listPath, int threads,
          double seconds) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    const auto rows = bench::readTsv(listPath);
    if (rows.empty()) die(listPath + " is empty");
    const bool today = scenario == "today";
    if (!today && scenario != "complete") die("unknown scenario " + scenario);

    // Shared by all threads. Each call takes its own index, so no task line is handed out twice.
    std::atomic<size_t> next{0};
    bench::runFloor(*database, threads, seconds, [&](int) -> std::optional<Status> {
        const size_t i = next++;
        // Reading changes nothing, so the user list is gone through again from the start when it
        // ends: with 2000 rows, index 2000 is row 0.
        if (today) return todayTask(*database, rows[i % rows.size()][0]);
        // A task can be completed only once, so this list is not repeated. When it is used up, the
        // call returns no status instead of counting failures.
        if (i >= rows.size()) return std::nullopt;
        return completeTask(*database, rows[i][0], rows[i][1]);
    });
    (void)database->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::toolName = "plant_care_bench";
    std::vector<std::string> a(argv + 1, argv + argc);
    // Optional arguments may only be left out from the end, as they are told apart by position.
    // Text that is not a number makes std::stoi throw, which nothing here catches.
    auto num = [&](size_t i, int fallback) { return a.size() > i ? std::stoi(a[i]) : fallback; };
    if (a.size() >= 3 && a[0] == "seed")
        return seed(a[1], a[2], num(3, 2000), num(4, 5), num(5, 3), num(6, 4));
    // All six words are needed, since the floor has no defaults. Any other form falls through to
    // the usage text and exit code 2.
    if (a.size() == 6 && a[0] == "floor") return runFloor(a[1], a[2], a[3], std::stoi(a[4]), std::stod(a[5]));
    std::fprintf(stderr,
                 "usage: plant_care_bench seed CONFIG OUTDIR [USERS] [PLANTS] [PLANS] [SPARE]\n"
                 "       plant_care_bench floor CONFIG today|complete TSV THREADS SECONDS\n");
    return 2;
}
