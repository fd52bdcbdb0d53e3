// The /post routes with the checks that follow a publication, against a fake WeChat on loopback:
// the text check, the media submission and the signed media-check callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <set>
#include <thread>

#include "community/media_check_result.hpp"
#include "community/post.hpp"
#include "community/user_star.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"
#include "support/fake_service.hpp"
#include "support/server_pair.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kAppId = "wx-app";
const std::string kPushToken = "push-token-1";

test::FakeResponse reply(const json& body) { return {200, "application/json", {}, body.dump()}; }

test::HeaderList tokenFor(const std::string& id, const std::string& account = "") {
    auto claims = auth::NewJWT().CreateClaims(auth::BaseClaims{.ID = id, .Account = account});
    return {{"Authorization", "Bearer " + auth::NewJWT().CreateToken(claims).value()}};
}

// The query WeChat's message push adds, signed with `token`.
std::string signedQuery(const std::string& token, const std::string& timestamp = "1700000000",
                        const std::string& nonce = "n0nce") {
    std::array<std::string, 3> parts{token, timestamp, nonce};
    std::sort(parts.begin(), parts.end());
    return "?signature=" + utils::sha1Hex(parts[0] + parts[1] + parts[2]) + "&timestamp=" + timestamp +
           "&nonce=" + nonce;
}

class CommunityRoutes : public testing::Test {
protected:
    void SetUp() override {
        const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        if (!redis) GTEST_SKIP() << "needs the test script's Redis";
        wechat.reply("GET", "/cgi-bin/token", reply({{"access_token", "TOKEN"}, {"expires_in", 7200}}));
        wechat.on("POST", "/wxa/media_check_async", [this](const test::RecordedRequest&) {
            return reply({{"errcode", 0}, {"errmsg", "ok"}, {"trace_id", "trace-" + std::to_string(++traces)}});
        });
        server = std::make_unique<test::TestServer>(test::TestServerOptions{
            .sqlite = true,
            .extraYaml = "redis:\n  addr: \"" + std::string(redis) + "\"\n  db: 12\n" + "mini-program:\n  app-id: " +
                         kAppId + "\n  app-secret: s\n  push-token: " + kPushToken +
                         "\n  media-check: true\nservice-hosts:\n  wechat: \"" + wechat.baseUrl() + "\"\n"});
    }
    void textVerdict(json answer, std::chrono::milliseconds delay = 0ms) {
        wechat.on("POST", "/wxa/msg_sec_check", [this, answer, delay](const test::RecordedRequest&) {
            if (delay.count()) wechat.delay(delay);
            return reply(answer);
        });
    }
    std::string user(const std::string& openId) {
        model::User u;
        u.Name = "u";
        u.MiniOpenId = openId;
        EXPECT_TRUE(db::create(server->database(), u).ok());
        return u.Id;
    }
    model::Oss picture(const std::string& name) {
        model::Oss f;
        f.Name = name;
        f.Url = "https://files.example/" + name;
        f.MD5 = name;
        EXPECT_TRUE(db::create(server->database(), f).ok());
        return f;
    }
    json publish(const std::string& userId, const json& body) {
        return server->http.postJson("/post/publish", body, tokenFor(userId)).json();
    }
    model::Post newestPost() {
        return db::Query<model::Post>(server->database()).order("created_at desc").take().value();
    }
    // The post's review state once the background checks have had their say.
    int64_t settledReview(size_t wechatCalls) {
        for (int i = 0; i < 100 && wechat.requests("POST", "/wxa/msg_sec_check").size() < wechatCalls; ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        return newestPost().HasReviewed;
    }
    json callback(const std::string& query, const json& body) {
        return server->http.postJson("/callback/mediaCheck" + query, body).json();
    }

    test::FakeService wechat;
    std::atomic<int> traces{0};
    std::unique_ptr<test::TestServer> server;
};

}  // namespace

TEST_F(CommunityRoutes, TheTextCheckSendsTitleLineFeedContentAndOnlyAVerdictDecides) {
    const std::string uid = user("open-1");
    struct Case {
        json answer;
        int64_t review;
    };
    const std::vector<Case> cases{
        {{{"errcode", 0}, {"result", {{"suggest", "pass"}, {"label", 100}}}}, 1},
        {{{"errcode", 0}, {"result", {{"suggest", "risky"}, {"label", 20001}}}}, 2},
        {{{"errcode", 40001}, {"errmsg", "invalid credential"}}, 0},
        {{{"errcode", 0}}, 0},
    };
    size_t calls = 0;
    for (const auto& c : cases) {
        textVerdict(c.answer);
        EXPECT_EQ(publish(uid, {{"title", ""}, {"content", "正文"}})["msg"], "发布成功");
        EXPECT_EQ(settledReview(++calls), c.review) << c.answer.dump();
    }
    const auto sent = wechat.requests("POST", "/wxa/msg_sec_check");
    ASSERT_EQ(sent.size(), calls);
    const json body = json::parse(sent[0].body);
    EXPECT_EQ(body["content"], "\n正文");  // an empty title: the text begins with the line feed
    EXPECT_EQ(body["openid"], "open-1");
    EXPECT_EQ(body["version"], 2);
    EXPECT_EQ(body["scene"], 2);
    EXPECT_EQ(sent[0].param("access_token"), "TOKEN");
}

TEST_F(CommunityRoutes, PublishingNeverWaitsForTheCheckAndAUserWithoutOpenIdIsNotChecked) {
    textVerdict({{"errcode", 0}, {"result", {{"suggest", "pass"}}}}, 1500ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(publish(user("open-2"), {{"title", "t"}, {"content", "c"}})["msg"], "发布成功");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
    EXPECT_EQ(newestPost().HasReviewed, 0);
    EXPECT_EQ(settledReview(1), 0);  // the answer is still on its way
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(newestPost().HasReviewed, 1);

    wechat.clear();
    EXPECT_EQ(publish(user(""), {{"title", "t"}, {"content", "c"}})["msg"], "发布成功");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(wechat.requests().empty());
    EXPECT_EQ(newestPost().HasReviewed, 0);
}

TEST_F(CommunityRoutes, PicturesGoToTheMediaCheckAndSignedVerdictsMoveThePost) {
    textVerdict({{"errcode", 45009}, {"errmsg", "reach max api daily quota limit"}});  // no text verdict
    const std::string uid = user("open-3");
    const model::Oss a = picture("a.png"), b = picture("b.png");
    EXPECT_EQ(publish(uid, {{"title", "t"}, {"content", "c"}, {"ossIds", {a.Id, b.Id}}})["msg"], "发布成功");
    for (int i = 0; i < 100 && wechat.requests("POST", "/wxa/media_check_async").size() < 2; ++i)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    const auto sent = wechat.requests("POST", "/wxa/media_check_async");
    ASSERT_EQ(sent.size(), 2u);
    std::set<std::string> urls;
    for (const auto& r : sent) {
        const json body = json::parse(r.body);
        urls.insert(body["media_url"]);
        EXPECT_EQ(body["media_type"], 2);
        EXPECT_EQ(body["version"], 2);
        EXPECT_EQ(body["scene"], 2);
        EXPECT_EQ(body["openid"], "open-3");
    }
    EXPECT_EQ(urls, (std::set<std::string>{a.Url, b.Url}));
    const model::Post post = newestPost();
    auto checks = db::Query<model::MediaCheckResult>(server->database()).where("post_id = ?", post.Id).find().value();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].Status, 0);
    EXPECT_EQ(checks[0].Type, 2);
    EXPECT_EQ(checks[0].UserId, uid);

    auto verdict = [&](const std::string& trace, const std::string& suggest) {
        return json{{"appid", kAppId}, {"trace_id", trace}, {"result", {{"suggest", suggest}, {"label", 100}}}};
    };
    // Refused: a wrong signature, a wrong app id, an unknown trace id, a body that is not JSON.
    EXPECT_EQ(callback(signedQuery("other-token"), verdict(checks[0].TraceId, "pass"))["msg"], "处理失败");
    EXPECT_EQ(callback("", verdict(checks[0].TraceId, "pass"))["msg"], "处理失败");
    json wrongApp = verdict(checks[0].TraceId, "pass");
    wrongApp["appid"] = "wx-other";
    EXPECT_EQ(callback(signedQuery(kPushToken), wrongApp)["msg"], "处理失败");
    EXPECT_EQ(callback(signedQuery(kPushToken), verdict("no-such-trace", "pass"))["msg"], "处理失败");
    EXPECT_EQ(server->http.post("/callback/mediaCheck" + signedQuery(kPushToken), "{").json()["msg"], "解析失败");
    EXPECT_EQ(db::Query<model::MediaCheckResult>(server->database()).where("status = 0").count().value(), 2);

    const json first = callback(signedQuery(kPushToken), verdict(checks[0].TraceId, "pass"));
    EXPECT_EQ(first["code"], 200);
    EXPECT_EQ(first["msg"], "success");
    EXPECT_EQ(newestPost().HasReviewed, 0);  // one still checking
    EXPECT_EQ(callback(signedQuery(kPushToken), verdict(checks[1].TraceId, "pass"))["msg"], "success");
    EXPECT_EQ(newestPost().HasReviewed, 1);
}

TEST_F(CommunityRoutes, AnotherUsersPostStaysUnlessAConsoleAccountDeletesIt) {
    textVerdict({{"errcode", 0}, {"result", {{"suggest", "pass"}}}});
    const std::string a = user("open-a"), b = user("open-b");
    publish(a, {{"title", "mine"}, {"content", "c"}});
    const std::string id = newestPost().Id;
    EXPECT_EQ(server->http.postJson("/post/delete", {{"ids", {id}}}, tokenFor(b)).json()["msg"], "删除帖子成功");
    const json listed = server->http.postJson("/post/myPost", {{"current", 1}, {"pageSize", 10}}, tokenFor(a)).json();
    ASSERT_EQ(listed["data"]["total"], 1);
    EXPECT_EQ(listed["data"]["list"][0]["id"], id);
    EXPECT_EQ(server->http.postJson("/post/delete", {{"ids", {id}}}, tokenFor(b, "admin")).json()["msg"],
              "删除帖子成功");
    EXPECT_EQ(db::Query<model::Post>(server->database()).unscoped().where("id = ?", id).count().value(), 0);
}

// ---------------------------------------------------------------- two processes on one database

class CommunityProcesses : public test::ServerPairTest {};

TEST_P(CommunityProcesses, LikesAndStarsThroughTwoServersKeepCountersEqualToTheRows) {
    model::User author;
    author.Name = "a";
    ASSERT_TRUE(db::create(database().db(), author).ok());
    model::Post post;
    post.UserId = author.Id;
    post.Title = "p";
    ASSERT_TRUE(db::create(database().db(), post).ok());
    std::vector<std::string> users{author.Id};
    for (int i = 0; i < 3; ++i) {
        model::User u;
        u.Name = "u";
        ASSERT_TRUE(db::create(database().db(), u).ok());
        users.push_back(u.Id);
    }

    std::latch start(32);
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i) {
        threads.emplace_back([&, i] {
            const auto who = tokenFor(users[i % users.size()]);
            const std::string type = i % 4 == 3 ? "2" : "1";
            start.arrive_and_wait();
            auto& server = servers().http(i + 1);
            server.get("/post/like?id=" + post.Id + "&type=" + type, who);
            server.get("/post/star?id=" + post.Id + "&type=" + type, who);
        });
    }
    for (auto& t : threads) t.join();
    const auto after = db::Query<model::Post>(database().db()).where("id = ?", post.Id).take().value();
    const auto likes = db::Query<model::PostLike>(database().db()).where("post_id = ?", post.Id).count().value();
    const auto stars = db::Query<model::UserStar>(database().db()).where("post_id = ?", post.Id).count().value();
    EXPECT_EQ(after.LikeCount, likes);
    EXPECT_EQ(after.StarCount, stars);
    EXPECT_LE(likes, int64_t(users.size()));
    EXPECT_LE(stars, int64_t(users.size()));
}

INSTANTIATE_TEST_SUITE_P(Engines, CommunityProcesses, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
