// The console's own reads: the dashboard's figures per local day on every engine, and the
// grants a role or a user holds now.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "administration/role.hpp"
#include "community/post.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "identity/user_role.hpp"
#include "plant/care_task.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/user_badge.hpp"
#include "shop/exchange_order.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

namespace brivanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the same figures on each engine named by the parameter. The helpers write through the
// server's own database, and the route then reads those rows back over HTTP.
class DailyStatisticsRoute : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // The skip leaves SetUp before the server exists; the test body is then not run, so the
        // null pointer is not used.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        server = std::make_unique<test::TestServer>(
            test::TestServerOptions{.dbType = GetParam(), .extraYaml = database->configYaml()});
    }
    db::Executor& ex() { return server->database(); }
    // Offsets count from the start of today and go back when negative: day(-3) + 2h lies two hours
    // into the day three days ago.
    db::Time day(int offset) { return timer::AddDays(timer::GetZeroTime(), offset); }

    // Stores the record, then dates it: `column` set to `at`.
    template <class T> std::string stored(T record, const char* column, db::Time at) {
        // The record is a copy, and creation fills in its Id, which the update below and the
        // caller rely on.
        EXPECT_TRUE(db::create(ex(), record).ok());
        // A second step, so that the chosen time replaces whatever creation put in the column.
        EXPECT_TRUE(db::Query<T>(ex()).where("id = ?", record.Id).updates({{column, at}}).ok());
        return record.Id;
    }
    void user(db::Time at) { stored(identity::User{}, "created_at", at); }
    void task(int status, db::Time at) {
        plant::CareTask t;
        t.Status = status;
        t.CompletedAt = at;
        stored(t, "completed_at", at);
    }
    void post(db::Time at) { stored(community::Post{}, "created_at", at); }
    void order(int status, int64_t cost, db::Time at) {
        shop::ExchangeOrder o;
        // No user or item has this id, so the sums must not depend on finding either.
        o.UserId = o.ItemId = "x";
        o.Status = status;
        o.CostSunlight = cost;
        stored(o, "created_at", at);
    }

    // Declared before the server and so destroyed after it: the database outlives the server that
    // uses it.
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::TestServer> server;
};

// The window holds thirty days including today, oldest first, so index i is day(i - 29): 29 is
// today, 28 yesterday, 0 is day(-29). Rows are placed on both sides of each edge.
TEST_P(DailyStatisticsRoute, CountsAndSumsEachLocalDayOfTheLastThirtyDays) {
    // Users: the first microsecond of today is today's, the last one of yesterday is not.
    user(day(0));
    user(day(0) + 1h);
    // Belongs to yesterday, and is the only new user expected in days[28].
    user(day(0) - 1us);
    user(day(-3) + 2h);
    user(day(-30) + 2h);  // before the window
    // Created today and then removed, this user must not count: today's figure stays 2, not 3.
    ASSERT_TRUE(db::Query<identity::User>(ex())
                    .where("id = ?", stored(identity::User{}, "created_at", day(0) + 3h))
                    .remove()
                    .ok());

    task(plant::kTaskCompleted, day(0) + 1h);
    task(plant::kTaskCompleted, day(0) + 2h);
    task(plant::kTaskCompleted, day(-1) + 1h);
    // It carries a completion time all the same, so the status must decide and not the time alone.
    task(plant::kTaskOpen, day(0) + 1h);  // not completed
    task(plant::kTaskCompleted, day(-40));

    post(day(-29));  // the first day shown
    // Late on the last day before the window, so a window cut at the wrong hour would let it in.
    post(day(-30) + 23h);
    post(day(0) + 1h);

    // A badge's reward counts on the day it was won, even once the badge is deleted.
    rewards::BadgeConfig badge;
    badge.Name = "浇水新手";
    badge.GroupId = "water_master";
    badge.Dimension = "PERSISTENCE";
    badge.TargetAction = "ACT_WATER";
    badge.RewardSunlight = 30;
    ASSERT_TRUE(db::create(ex(), badge).ok());
    stored(rewards::UserBadge::Won("u1", badge.Id), "acquired_at", day(0) + 1h);
    // Removed after it was won: the 30 must still be found through the deleted configuration.
    ASSERT_TRUE(db::Query<rewards::BadgeConfig>(ex()).where("id = ?", badge.Id).remove().ok());

    // Placed and completed orders both count as spent, cancelled ones do not: 20 today and 7
    // yesterday, without the 100.
    order(shop::kOrderPlaced, 20, day(0) + 1h);
    order(shop::kOrderCancelled, 100, day(0) + 1h);  // refunded
    order(shop::kOrderCompleted, 7, day(-1) + 5h);

    auto answer = server->http.get("/statistics/daily", test::tokenFor("admin-id", "admin")).json();
    ASSERT_EQ(answer["code"], 200) << answer.dump();
    const json& days = answer["data"]["days"];
    ASSERT_EQ(days.size(), 30u);
    EXPECT_EQ(days.back()["date"], db::formatLocal(day(0)).substr(0, 10));
    EXPECT_EQ(days.front()["date"], db::formatLocal(day(-29)).substr(0, 10));
    EXPECT_EQ(answer["data"]["today"], days.back());
    // Today earns 50 for each of two completed tasks and 30 for the badge, 130 in all. The date is
    // copied from the answer because it was checked above.
    EXPECT_EQ(days.back(), (json{{"date", days.back()["date"]},
                                 {"newUsers", 2},
                                 {"tasksCompleted", 2},
                                 {"posts", 1},
                                 {"sunlightEarned", 2 * 50 + 30},
                                 {"sunlightSpent", 20}}));
    EXPECT_EQ(days[28], (json{{"date", days[28]["date"]},
                              {"newUsers", 1},
                              {"tasksCompleted", 1},
                              {"posts", 0},
                              {"sunlightEarned", 50},
                              {"sunlightSpent", 7}}));
    // Index 26 is day(-3), as 29 - 3 = 26.
    EXPECT_EQ(days[26]["newUsers"], 1);
    EXPECT_EQ(days[0]["posts"], 1);
    // Totals over the window catch rows that landed on a wrong day: users 2 + 1 + 1 = 4, posts 1 +
    // 1 = 2.
    int64_t users = 0, posts = 0;
    for (const auto& d : days) users += d["newUsers"].get<int64_t>(), posts += d["posts"].get<int64_t>();
    EXPECT_EQ(users, 4);
    EXPECT_EQ(posts, 2);

    // This token is made without an account name, unlike the console's, and is refused by HTTP
    // status.
    auto refused = server->http.get("/statistics/daily", test::tokenFor("mini-id"));
    EXPECT_EQ(refused.status, 403);
}

// The engine's name becomes the test's suffix, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engines, DailyStatisticsRoute, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

// The test creates no users, roles or menus for these ids: the reads answer from the grants alone.
TEST(ConsoleGrantReads, ShowWhatIsGrantedNowAndNothingForUnknownIds) {
    test::TestServer server({.sqlite = true});
    const auto console = test::tokenFor("admin-id", "admin");
    auto post = [&](const std::string& path, const json& body) {
        return server.http.postJson(path, body, console).json();
    };
    auto get = [&](const std::string& path) { return server.http.get(path, console).json(); };

    ASSERT_EQ(post("/user/grantRole", {{"userId", "u1"}, {"roleIds", {"r2", "r1"}}})["code"], 200);
    // Role ids come back in the order they were sent, r2 before r1.
    EXPECT_EQ(get("/user/getRoleIds?id=u1")["data"], (json{{"roleIds", {"r2", "r1"}}}));
    // A new grant replaces the earlier set rather than adding to it.
    ASSERT_EQ(post("/user/grantRole", {{"userId", "u1"}, {"roleIds", {"r3"}}})["code"], 200);
    EXPECT_EQ(get("/user/getRoleIds?id=u1")["data"], (json{{"roleIds", {"r3"}}}));
    // An unknown id gives an empty array, neither null nor an error.
    EXPECT_EQ(get("/user/getRoleIds?id=nobody")["data"], (json{{"roleIds", json::array()}}));

    ASSERT_EQ(post("/role/grantMenu", {{"roleId", "r1"}, {"menuIds", {"m1", "m2"}}})["code"], 200);
    auto menus = get("/role/getMenuIds?id=r1")["data"]["menuIds"].get<std::vector<std::string>>();
    // Menu ids are sorted first, so the test relies on no order for them, unlike the role ids
    // above.
    std::sort(menus.begin(), menus.end());
    EXPECT_EQ(menus, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(get("/role/getMenuIds?id=r2")["data"], (json{{"menuIds", json::array()}}));

    for (const char* path : {"/user/getRoleIds?id=u1", "/role/getMenuIds?id=r1"})
        EXPECT_EQ(server.http.get(path, test::tokenFor("mini-id")).status, 403) << path;
}

}  // namespace
}  // namespace brivanta
