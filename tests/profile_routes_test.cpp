// The /profile routes over HTTP: the caller's own profile only, and what each answers.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"
#include "rewards/user_profile.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

// Starts a server on SQLite with the JWT settings below, inserts one user and its profile straight
// into the database, and calls the routes with that user's bearer token. The order matters: the
// update runs first, so the detail read afterwards shows the stored nickname, and the empty star
// and badge lists hold because the test inserts neither.
const char* kJwtYaml =
    "jwt:\n  signing-key: profile-route-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n";

test::HeaderList tokenFor(const std::string& id) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

}  // namespace

TEST(ProfileRoutes, EachRouteActsOnTheCallerAndAnswersItsOwnMessages) {
    test::TestServer server(test::TestServerOptions{.sqlite = true, .extraYaml = kJwtYaml});
    identity::User u;
    u.Name = "old";
    u.Phone = "13800000000";
    ASSERT_TRUE(db::create(server.database(), u).ok());
    rewards::UserProfile p;
    p.UserId = u.Id;
    p.Nickname = "old";
    p.CurrentSunlight = 42;
    p.LevelId = rewards::kStartingLevelId;
    ASSERT_TRUE(db::create(server.database(), p).ok());
    const auto me = tokenFor(u.Id);

    // The body parses as JSON but is an array, not an object, so it gets the bad-parameter
    // message.
    EXPECT_EQ(server.http.post("/profile/update", "[1]", me).json()["msg"], "请求参数错误");
    EXPECT_EQ(server.http.postJson("/profile/update", {{"nickname", "新"}}, me).json()["msg"], "更新成功");
    const json detail = server.http.get("/profile/detail", me).json();
    ASSERT_EQ(detail["code"], 200);
    EXPECT_EQ(detail["data"]["nickname"], "新");
    EXPECT_EQ(detail["data"]["currentSunlight"], 42);
    EXPECT_EQ(detail["data"]["level"]["id"], rewards::kStartingLevelId);  // seeded at start
    EXPECT_TRUE(detail["data"]["avatar"].is_null());
    // This token is valid but its id has no profile row, so the failure comes from the lookup.
    EXPECT_EQ(server.http.get("/profile/detail", tokenFor("console-admin")).json()["msg"], "查询失败");

    const json stars = server.http.postJson("/profile/star", {{"current", 1}, {"pageSize", 5}, {"class", 1}}, me).json();
    EXPECT_EQ(stars["data"], (json{{"list", json::array()}, {"total", 0}, {"page", 1}, {"pageSize", 5}}));
    // The class filter is a number; text in its place is refused.
    EXPECT_EQ(server.http.postJson("/profile/star", {{"class", "all"}}, me).json()["msg"], "请求参数错误");
    EXPECT_EQ(server.http.get("/profile/badge", me).json()["data"], (json{{"list", json::array()}}));
    // Without a token the HTTP status itself is 401, whatever the body says.
    EXPECT_EQ(server.http.get("/profile/badge").status, 401);
}
