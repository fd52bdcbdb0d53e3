// Seeder, load driver and audit of the crash audit (bench/crash/run).
//
//   crash_tool seed  CONFIG OUTDIR USERS
//       Creates the tables of CONFIG's database and a world to load: USERS users with a profile
//       of plenty of sunlight, one plant each with one watering plan and its open tasks, two
//       physical items (one of limited stock), posts to like and star, a badge for the third
//       watering and a second level. Writes the files of crash_tool.hpp.
//   crash_tool drive URL OUTDIR CYCLE CLIENTS SECONDS
//       CLIENTS clients send redeems, cancels, task completions, likes, stars and uploads to the
//       server at URL for SECONDS, or until the server goes away (killed: every client stops at
//       its first request without an answer), appending each request's outcome to the ledger.
//   crash_tool audit CONFIG OUTDIR
//       Checks the database and the object store against the ledger: every answered success
//       stored whole, nothing half done. Prints "audit: ok" or each fault, and fails. With
//       SETTLED, the database is a copy taken when the ledger had SETTLED lines: successes
//       answered after them may or may not be in it.
#include "bench/crash/crash_tool.hpp"

#include <cstdio>
#include <fstream>

#include "app/database_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "community/post.hpp"
#include "core/utils.hpp"
#include "db/day.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"
#include "plant/care_plan.hpp"
#include "plant/care_task.hpp"
#include "plant/my_plant.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_item.hpp"

using namespace brivanta;

namespace brivanta::crash {

namespace {

using bench::must;

std::string tokenFor(const std::string& userId, const std::string& account = "") {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = userId, .Account = account});
    return must(identity::NewJWT().CreateToken(claims), "token");
}

Status seedRewards(db::Executor& tx) {
    rewards::LevelConfig level;
    level.Level = 2;
    level.Title = "crash-level-2";
    level.MinSunlight = 500;
    if (auto st = db::create(tx, level); !st) return st;
    rewards::BadgeConfig badge;
    badge.Name = "crash-water-3";
    badge.Dimension = "PERSISTENCE";
    badge.GroupId = "ACT_WATER";
    badge.Tier = 1;
    badge.TargetAction = "ACT_WATER";
    badge.Threshold = kBadgeThreshold;
    badge.Comparator = ">=";
    badge.RewardSunlight = kBadgeReward;
    badge.Sort = 1;
    return db::create(tx, badge);
}

// One user with a profile, a plant, its watering plan and the plan's open tasks.
Status seedUser(db::Executor& tx, int n, std::string& userId, std::vector<std::string>& taskIds) {
    identity::User user;
    user.Name = "crash-" + std::to_string(n);
    user.MiniOpenId = "crash-open-" + std::to_string(n);
    if (auto st = db::create(tx, user); !st) return st;
    userId = user.Id;
    rewards::UserProfile profile;
    profile.UserId = user.Id;
    profile.MiniOpenId = user.MiniOpenId;
    profile.Nickname = user.Name;
    profile.LevelId = rewards::kStartingLevelId;
    profile.CurrentSunlight = kStartSunlight;
    profile.PlantCount = 1;
    if (auto st = db::create(tx, profile); !st) return st;
    plant::MyPlant plant;
    plant.UserId = user.Id;
    plant.Name = "绿萝";
    plant.PlantTime = timer::GetZeroTime();
    plant.Status = 1;
    if (auto st = db::create(tx, plant); !st) return st;
    plant::CarePlan plan;
    plan.UserId = user.Id;
    plan.PlantId = plant.Id;
    plan.Icon = "icon-water";
    plan.Name = "浇水";
    plan.Period = 1;
    plan.TargetAction = "ACT_WATER";
    if (auto st = db::create(tx, plan); !st) return st;
    for (int k = 0; k < kTasksPerUser; ++k) {
        plant::CareTask task = plant::CareTask::OpenFor(plan, timer::GetZeroTime());
        task.DueDate = timer::AddDays(timer::GetZeroTime(), k);
        if (auto st = db::create(tx, task); !st) return st;
        taskIds.push_back(task.Id);
    }
    return {};
}

}  // namespace

std::string uploadContent(const std::string& fileName) {
    // Some kilobytes, different for every name.
    std::string out;
    for (int i = 0; out.size() < 6000; ++i) out += core::MD5V(fileName + "#" + std::to_string(i));
    return out;
}

int seed(const std::string& configPath, const std::string& outDir, int users) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    must(app::MigrateTable(*database), "tables");
    must(database->transaction(seedRewards), "levels and badges");

    std::ofstream usersOut(outDir + "/users.tsv"), tasksOut(outDir + "/tasks.tsv");
    for (int first = 0; first < users; first += 20) {
        std::vector<std::pair<std::string, std::vector<std::string>>> seeded;
        must(database->transaction([&](db::Executor& tx) -> Status {
                 seeded.clear();
                 for (int n = first; n < std::min(users, first + 20); ++n) {
                     auto& [id, tasks] = seeded.emplace_back();
                     if (auto st = seedUser(tx, n, id, tasks); !st) return st;
                 }
                 return {};
             }),
             "users");
        for (const auto& [id, tasks] : seeded) {
            usersOut << id << '\t' << tokenFor(id) << '\n';
            for (const auto& t : tasks) tasksOut << t << '\t' << id << '\n';
        }
    }

    std::ofstream itemsOut(outDir + "/items.tsv"), postsOut(outDir + "/posts.tsv");
    must(database->transaction([&](db::Executor& tx) -> Status {
             const struct { const char* name; int stock; int64_t cost; } shelf[] = {{"限量多肉盲盒", 400, 7},
                                                                                    {"园艺手套", 1000000, 3}};
             for (const auto& s : shelf) {
                 shop::ExchangeItem item;
                 item.Name = s.name;
                 item.Description = "阳光兑换";
                 item.Type = "PHYSICAL";
                 item.CostSunlight = s.cost;
                 item.Stock = s.stock;
                 item.Status = shop::kItemOnSale;
                 if (auto st = db::create(tx, item); !st) return st;
                 itemsOut << item.Id << '\t' << item.Stock << '\t' << item.CostSunlight << '\n';
             }
             for (int p = 0; p < kPosts; ++p) {
                 community::Post post;
                 post.UserId = "crash-author";
                 post.Title = "帖子" + std::to_string(p);
                 post.Content = "crash audit";
                 post.HasReviewed = community::kReviewPassed;
                 if (auto st = db::create(tx, post); !st) return st;
                 postsOut << post.Id << '\n';
             }
             return {};
         }),
         "items and posts");
    std::ofstream(outDir + "/admin.token") << tokenFor("crash-admin", "admin") << '\n';
    std::printf("seeded %d users, %d open tasks each, 2 items, %d posts\n", users, kTasksPerUser, kPosts);
    (void)database->close();
    return 0;
}

}  // namespace brivanta::crash

int main(int argc, char** argv) {
    bench::toolName = "crash_tool";
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "seed") return crash::seed(a[1], a[2], std::stoi(a[3]));
    if (a.size() == 6 && a[0] == "drive")
        return crash::drive(a[1], a[2], std::stoi(a[3]), std::stoi(a[4]), std::stod(a[5]));
    if (a.size() == 3 && a[0] == "audit") return crash::audit(a[1], a[2]);
    if (a.size() == 4 && a[0] == "audit") return crash::audit(a[1], a[2], std::stoll(a[3]));
    std::fprintf(stderr,
                 "usage: crash_tool seed CONFIG OUTDIR USERS\n"
                 "       crash_tool drive URL OUTDIR CYCLE CLIENTS SECONDS\n"
                 "       crash_tool audit CONFIG OUTDIR [SETTLED]\n");
    return 2;
}
