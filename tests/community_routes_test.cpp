// The /post routes with the checks that follow a publication, against a fake WeChat on loopback:
// the text check, the media submission and the signed media-check callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "community/media_check_result.hpp"
#include "community/post.hpp"
#include "community/user_star.hpp"
#include "core/uniqueid.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "support/fake_service.hpp"
#include "support/redis_databases.hpp"
#include "support/server_pair.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The server under test is configured with this app id, and verdict bodies carry it; a signed push
// that names another one is refused.
const std::string kAppId = "wx-app";
// Signs the callback queries and is also the server's push-token setting, so a signature made with
// any other string does not match.
const std::string kPushToken = "push-token-1";

// The HTTP status is 200 even for the error cases, because WeChat reports failures through errcode
// in the body.
test::FakeResponse reply(const json& body) { return {200, "application/json", {}, body.dump()}; }

using test::tokenFor;

// Whole Unix seconds as decimal text, the form signedQuery() puts into the query. A negative
// offset lies in the past: -280 is a push signed 280 seconds ago.
std::string secondsFromNow(int64_t offset) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count() + offset);
}

// The query WeChat's message push adds, signed with `token`: by default timed now, with a nonce
// never used before (Redis remembers them across runs).
std::string signedQuery(const std::string& token, const std::string& timestamp = secondsFromNow(0),
                        const std::string& nonce = uniqueid::GenerateId()) {
    // The signature is taken over the three values in sorted order, not in a fixed one: a
    // timestamp beginning with a digit sorts before "push-token-1", and the nonce goes wherever
    // its text puts it. The default arguments are evaluated at each call, so a test that wants a
    // replay must keep the returned string and send it twice.
    std::array<std::string, 3> parts{token, timestamp, nonce};
    std::sort(parts.begin(), parts.end());
    return "?signature=" + core::sha1Hex(parts[0] + parts[1] + parts[2]) + "&timestamp=" + timestamp +
           "&nonce=" + nonce;
}

// Each test gets its own fake WeChat and its own SQLite-backed server that calls it. The helpers
// write users and files straight into the server's database, while posts mostly go through the
// HTTP routes, so the background checks run as they would after a real publication.
class CommunityRoutes : public testing::Test {
protected:
    // Without Redis the skip leaves this method before the server is built. The fake's token and
    // media answers are set first, so they are in place for whatever the server asks.
    void SetUp() override {
        const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        if (!redis) GTEST_SKIP() << "needs the test script's Redis";
        wechat.reply("GET", "/cgi-bin/token", reply({{"access_token", "TOKEN"}, {"expires_in", 7200}}));
        // Each submission gets a trace id of its own (trace-1, trace-2 and so on), which is how a
        // later verdict names the one picture it is about.
        wechat.on("POST", "/wxa/media_check_async", [this](const test::RecordedRequest&) {
            return reply({{"errcode", 0}, {"errmsg", "ok"}, {"trace_id", "trace-" + std::to_string(++traces)}});
        });
        // The YAML embeds the fake's base URL, so the fake must already be listening here. app-id
        // and push-token have to equal the constants the tests sign with, or good pushes would be
        // refused too.
        server = std::make_unique<test::TestServer>(test::TestServerOptions{
            .sqlite = true,
            .adminAddr = "127.0.0.1:0",  // its metrics tell when the checks have run
            .extraYaml = test::redisSection(test::RedisDb::CommunityRoutes) + "mini-program:\n  app-id: " + kAppId +
                         "\n  app-secret: s\n  push-token: " + kPushToken +
                         "\n  media-check: true\nservice-hosts:\n  wechat: \"" + wechat.baseUrl() + "\"\n"});
    }
    // Sets what the text check answers from now on. Wait for the background work of an earlier
    // publication before calling it again, or that check may receive the new answer.
    void textVerdict(json answer) { wechat.reply("POST", "/wxa/msg_sec_check", reply(answer)); }
    // Inserted directly, without a login. An empty openId makes a user whose posts are not sent to
    // WeChat at all.
    std::string user(const std::string& openId) {
        identity::User u;
        u.Name = "u";
        u.MiniOpenId = openId;
        EXPECT_TRUE(db::create(server->database(), u).ok());
        return u.Id;
    }
    // Only the database row exists; nothing is served at the URL. The name doubles as the MD5 so
    // that different pictures differ there too, and the URL is what the media submission is
    // expected to carry.
    files::Oss picture(const std::string& name) {
        files::Oss f;
        f.Name = name;
        f.Url = "https://files.example/" + name;
        f.MD5 = name;
        EXPECT_TRUE(db::create(server->database(), f).ok());
        return f;
    }
    // Returns the parsed body only. It comes back before the background checks have finished, so a
    // test that needs the review state goes through settledReview() or waits itself.
    json publish(const std::string& userId, const json& body) {
        return server->http.postJson("/post/publish", body, tokenFor(userId)).json();
    }
    // Picks by creation time alone, so call it right after the publication it is meant to find,
    // before another post is created.
    community::Post newestPost() {
        return db::Query<community::Post>(server->database()).order("created_at desc").take().value();
    }
    // The post's review state once the background checks have had their say.
    int64_t settledReview() {
        // The wait has to come before the read: the publication is answered with the review state
        // still at 0, and reading at once could mistake "not decided yet" for the result.
        EXPECT_TRUE(server->awaitBackgroundIdle());
        return newestPost().HasReviewed;
    }
    // Sends no user token: the query's signature is what the route goes by. An empty query
    // therefore makes an unsigned push.
    json callback(const std::string& query, const json& body) {
        return server->http.postJson("/callback/mediaCheck" + query, body).json();
    }

    // Declared before the server because members are destroyed in reverse order: the server, whose
    // background checks call the fake, goes first. The counter sits between them for the same
    // reason, as the fake's handler uses it only while the server may still submit.
    test::FakeService wechat;
    std::atomic<int> traces{0};
    std::unique_ptr<test::TestServer> server;
};

}  // namespace

// Publishes once per possible answer and compares the state the post settles in. The publication
// itself reports success in every case, even when the check fails.
TEST_F(CommunityRoutes, TheTextCheckSendsTitleLineFeedContentAndOnlyAVerdictDecides) {
    const std::string uid = user("open-1");
    struct Case {
        json answer;
        int64_t review;
    };
    // Only a result with a suggestion moves the post: pass gives 1 and risky gives 2. An error
    // code, or errcode 0 without any result, leaves it at 0.
    const std::vector<Case> cases{
        {{{"errcode", 0}, {"result", {{"suggest", "pass"}, {"label", 100}}}}, 1},
        {{{"errcode", 0}, {"result", {{"suggest", "risky"}, {"label", 20001}}}}, 2},
        {{{"errcode", 40001}, {"errmsg", "invalid credential"}}, 0},
        {{{"errcode", 0}}, 0},
    };
    for (const auto& c : cases) {
        textVerdict(c.answer);
        EXPECT_EQ(publish(uid, {{"title", ""}, {"content", "正文"}})["msg"], "发布成功");
        // Also keeps the rounds apart: the check of this post has ended before the next round
        // replaces the answer.
        EXPECT_EQ(settledReview(), c.review) << c.answer.dump();
    }
    const auto sent = wechat.requests("POST", "/wxa/msg_sec_check");
    // Exactly one request per publication, four in all, so the refused credential in the third
    // case does not lead to a second attempt.
    ASSERT_EQ(sent.size(), cases.size());
    const json body = json::parse(sent[0].body);
    EXPECT_EQ(body["content"], "\n正文");  // an empty title: the text begins with the line feed
    EXPECT_EQ(body["openid"], "open-1");
    EXPECT_EQ(body["version"], 2);
    EXPECT_EQ(body["scene"], 2);
    // The token is the one the fake handed out at /cgi-bin/token, which shows that the client
    // fetched it there before checking.
    EXPECT_EQ(sent[0].param("access_token"), "TOKEN");
}

TEST_F(CommunityRoutes, PublishingNeverWaitsForTheCheckAndAUserWithoutOpenIdIsNotChecked) {
    // WeChat holds its verdict until the test lets it go: the publication is answered meanwhile.
    std::promise<void> letGo;
    // A shared future because the handler keeps a copy of its own, and a plain std::future cannot
    // be copied.
    std::shared_future<void> released = letGo.get_future().share();
    wechat.on("POST", "/wxa/msg_sec_check", [released](const test::RecordedRequest&) {
        // Bounded, so that a promise never fulfilled delays the fake by a minute instead of
        // hanging the run.
        released.wait_for(60s);
        return reply({{"errcode", 0}, {"result", {{"suggest", "pass"}}}});
    });
    // Fulfils the promise on leaving the scope, by whatever path.
    struct Release {
        std::promise<void>& p;
        ~Release() { p.set_value(); }
    };
    {
        // The inner scope must end before settledReview() below: that call waits for the very
        // check which this object is holding back.
        Release atTheEnd{letGo};  // also when an assertion below returns early
        EXPECT_EQ(publish(user("open-2"), {{"title", "t"}, {"content", "c"}})["msg"], "发布成功");
        // A wait of zero seconds only asks whether the work is done. The answer must be no, since
        // the fake is still withholding the verdict, and the post therefore reads 0 in the next
        // step.
        EXPECT_FALSE(server->awaitBackgroundIdle(0s)) << "the check ended before the publication was answered";
        EXPECT_EQ(newestPost().HasReviewed, 0);
    }
    EXPECT_EQ(settledReview(), 1);
    EXPECT_EQ(wechat.requests("POST", "/wxa/msg_sec_check").size(), 1u);

    // Forgets the requests of the first half, so the empty list below speaks for the second
    // publication alone.
    wechat.clear();
    EXPECT_EQ(publish(user(""), {{"title", "t"}, {"content", "c"}})["msg"], "发布成功");
    // With no open id nothing is sent, not even a request for an access token, and the post simply
    // stays at 0.
    EXPECT_EQ(settledReview(), 0);
    EXPECT_TRUE(wechat.requests().empty());
}

// Follows two pictures from submission to verdict. First the submissions and their stored rows are
// checked, then pushes that must be refused, then the two good ones that move the post.
TEST_F(CommunityRoutes, PicturesGoToTheMediaCheckAndSignedVerdictsMoveThePost) {
    // An error instead of a verdict keeps the text check from deciding, so a change of the review
    // state below comes from the media verdicts.
    textVerdict({{"errcode", 45009}, {"errmsg", "reach max api daily quota limit"}});  // no text verdict
    const std::string uid = user("open-3");
    const files::Oss a = picture("a.png"), b = picture("b.png");
    EXPECT_EQ(publish(uid, {{"title", "t"}, {"content", "c"}, {"ossIds", {a.Id, b.Id}}})["msg"], "发布成功");
    ASSERT_TRUE(server->awaitBackgroundIdle());
    const auto sent = wechat.requests("POST", "/wxa/media_check_async");
    ASSERT_EQ(sent.size(), 2u);
    // Collected in a set because the order of the two submissions is not part of what is tested.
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
    const community::Post post = newestPost();
    // One row per picture, keyed by the trace id the fake answered with. Status 0 means that no
    // verdict has arrived yet.
    auto checks = db::Query<community::MediaCheckResult>(server->database()).where("post_id = ?", post.Id).find().value();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].Status, 0);
    EXPECT_EQ(checks[0].Type, 2);
    EXPECT_EQ(checks[0].UserId, uid);

    // Builds the body of a push. The trace id selects the row and the suggestion decides its new
    // status.
    auto verdict = [&](const std::string& trace, const std::string& suggest) {
        return json{{"appid", kAppId}, {"trace_id", trace}, {"result", {{"suggest", suggest}, {"label", 100}}}};
    };
    // Refused: a wrong signature, a wrong app id, a body that is not JSON.
    EXPECT_EQ(callback(signedQuery("other-token"), verdict(checks[0].TraceId, "pass"))["msg"], "处理失败");
    // No query at all: a push without signature, timestamp and nonce is refused like a wrongly
    // signed one.
    EXPECT_EQ(callback("", verdict(checks[0].TraceId, "pass"))["msg"], "处理失败");
    // The query of this push is signed correctly, so the app id in the body is the only reason
    // left to refuse it.
    json wrongApp = verdict(checks[0].TraceId, "pass");
    wrongApp["appid"] = "wx-other";
    EXPECT_EQ(callback(signedQuery(kPushToken), wrongApp)["msg"], "处理失败");
    // Signed correctly as well. The unfinished JSON gets a message of its own, different from the
    // one for a refused push.
    EXPECT_EQ(server->http.post("/callback/mediaCheck" + signedQuery(kPushToken), "{").json()["msg"], "解析失败");
    // None of the four pushes above touched a row: both still wait for their verdict.
    EXPECT_EQ(db::Query<community::MediaCheckResult>(server->database()).where("status = 0").count().value(), 2);

    // Each good push calls signedQuery() anew, because a nonce is accepted only once.
    const json first = callback(signedQuery(kPushToken), verdict(checks[0].TraceId, "pass"));
    EXPECT_EQ(first["code"], 200);
    EXPECT_EQ(first["msg"], "success");
    EXPECT_EQ(newestPost().HasReviewed, 0);  // one still checking
    // With this verdict both rows have passed and none is pending, which is what lifts the post
    // from 0 to 1.
    EXPECT_EQ(callback(signedQuery(kPushToken), verdict(checks[1].TraceId, "pass"))["msg"], "success");
    EXPECT_EQ(newestPost().HasReviewed, 1);
}

TEST_F(CommunityRoutes, AVerdictPushedBeforeTheSubmissionIsAnsweredStillDecides) {
    // The text passes, so the 2 expected at the end can only come from the picture.
    textVerdict({{"errcode", 0}, {"result", {{"suggest", "pass"}}}});
    // Filled by the fake's handler and read by the test, which run on different threads; the mutex
    // guards both sides.
    std::vector<std::string> answers;
    std::mutex answered;
    // WeChat's verdict overtakes its answer to the submission.
    wechat.on("POST", "/wxa/media_check_async", [&](const test::RecordedRequest&) {
        const std::string trace = "early-" + std::to_string(++traces);
        // A client of its own, because the test's thread may be using server->http at the same
        // moment.
        test::TestHttp pusher(server->baseUrl());
        const json verdict{{"appid", kAppId}, {"trace_id", trace}, {"result", {{"suggest", "risky"}, {"label", 20001}}}};
        const std::string msg =
            pusher.postJson("/callback/mediaCheck" + signedQuery(kPushToken), verdict).json()["msg"];
        // Locked only after the push has been answered, so the lock is not held across a request.
        std::lock_guard lock(answered);
        answers.push_back(msg);
        return reply({{"errcode", 0}, {"errmsg", "ok"}, {"trace_id", trace}});
    });
    const files::Oss a = picture("risky.png");
    EXPECT_EQ(publish(user("open-4"), {{"title", "t"}, {"content", "c"}, {"ossIds", {a.Id}}})["msg"], "发布成功");
    // Already there although the submission may still be under way: the post is stored before the
    // publication is answered.
    const std::string id = newestPost().Id;
    // A verdict that arrives first is stored without a post, so this finds the row only once the
    // submission has been recorded.
    auto stored = [&] {
        return db::Query<community::MediaCheckResult>(server->database()).where("post_id = ?", id).find().value();
    };
    // Polls for up to 500 times 20 ms, about ten seconds, until the row has its post and the post
    // its verdict. On a timeout the loop just ends and the checks below report what is wrong.
    for (int i = 0; i < 500 && (stored().empty() || newestPost().HasReviewed != 2); ++i)
        std::this_thread::sleep_for(20ms);
    const auto checks = stored();
    // One row, not two: the early verdict and the later record meet on the same trace id. The
    // status comes from the push, the file id from the submission.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Status, 2);
    EXPECT_EQ(checks[0].OssId, a.Id);
    EXPECT_EQ(newestPost().HasReviewed, 2);
    std::lock_guard lock(answered);
    EXPECT_EQ(answers, std::vector<std::string>{"success"});
}

TEST_F(CommunityRoutes, StaleAndReplayedPushesAreRefused) {
    // The post and its pending check are inserted directly, so the trace id is known and no check
    // of WeChat's runs alongside.
    community::Post post;
    post.UserId = user("open-5");
    ASSERT_TRUE(db::create(server->database(), post).ok());
    community::MediaCheckResult check;
    check.TraceId = "trace-replayed";
    check.PostId = post.Id;
    check.Type = 2;
    ASSERT_TRUE(db::create(server->database(), check).ok());
    const auto verdict = [](const std::string& suggest) {
        return json{{"appid", kAppId}, {"trace_id", "trace-replayed"}, {"result", {{"suggest", suggest}}}};
    };
    // Reads the row again at each call, as the pushes change it in the server.
    const auto status = [&] {
        return db::Query<community::MediaCheckResult>(server->database()).where("id = ?", check.Id).take().value().Status;
    };
    // The signature covers the timestamp and is valid each time, so only the age can be the
    // reason. 301 seconds is too far in either direction, while the 280 used below is accepted and
    // leaves some slack for a slow run.
    for (int64_t offset : {-301, 301, -100000})
        EXPECT_EQ(callback(signedQuery(kPushToken, secondsFromNow(offset)), verdict("pass"))["msg"], "处理失败")
            << offset;
    // A correctly signed timestamp that is not a plain integer must end in an ordinary refusal.
    // Read up to the letter it would be 17, and as a floating number 1700000000.
    EXPECT_EQ(callback(signedQuery(kPushToken, "17e8"), verdict("pass"))["msg"], "处理失败");
    EXPECT_EQ(status(), 0);

    // Within the window either way, once per nonce: a replay with another verdict changes nothing.
    const std::string late = signedQuery(kPushToken, secondsFromNow(-280));
    // The same string goes out twice, so the second push has a valid signature and an acceptable
    // time; the nonce is what gives it away. It carries the other verdict because a repeated
    // "pass" would leave the status at 1 whether accepted or not.
    EXPECT_EQ(callback(late, verdict("pass"))["msg"], "success");
    EXPECT_EQ(callback(late, verdict("risky"))["msg"], "处理失败");
    EXPECT_EQ(status(), 1);
    const std::string early = signedQuery(kPushToken, secondsFromNow(280));
    // A new nonce makes this an ordinary push again, and it may change the earlier verdict: the
    // row goes from 1 to 2. The replay after it would have turned it back to 1.
    EXPECT_EQ(callback(early, verdict("risky"))["msg"], "success");
    EXPECT_EQ(callback(early, verdict("pass"))["msg"], "处理失败");
    EXPECT_EQ(status(), 2);
}

TEST_F(CommunityRoutes, CommentsPageNewestFirstBesideTheirCount) {
    textVerdict({{"errcode", 0}, {"result", {{"suggest", "pass"}}}});
    const std::string a = user("open-6");
    publish(a, {{"title", "t"}, {"content", "c"}});
    const std::string id = newestPost().Id;
    // Written one after another, so the order by time is c0, c1, c2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server->http.postJson("/post/comment", {{"postId", id}, {"content", "c" + std::to_string(i)}},
                                        tokenFor(a)).json()["msg"], "评论成功");
    // Newest first, the pages of two are c2 and c1, then c0. The second page thus holds one entry
    // while the total still counts all three.
    const json page =
        server->http.postJson("/post/commentPage", {{"postId", id}, {"current", 2}, {"pageSize", 2}}, tokenFor(a))
            .json();
    EXPECT_EQ(page["data"]["total"], 3);
    EXPECT_EQ(page["data"]["page"], 2);
    EXPECT_EQ(page["data"]["pageSize"], 2);
    ASSERT_EQ(page["data"]["list"].size(), 1u);
    EXPECT_EQ(page["data"]["list"][0]["content"], "c0");
    EXPECT_EQ(page["data"]["list"][0]["commentator"]["id"], a);
    // Without a post id the request is refused as malformed instead of listing comments of every
    // post.
    EXPECT_EQ(server->http.postJson("/post/commentPage", {{"current", 1}}, tokenFor(a)).json()["msg"], "请求参数错误");
}

TEST_F(CommunityRoutes, AnotherUsersPostStaysUnlessAConsoleAccountDeletesIt) {
    textVerdict({{"errcode", 0}, {"result", {{"suggest", "pass"}}}});
    const std::string a = user("open-a"), b = user("open-b");
    publish(a, {{"title", "mine"}, {"content", "c"}});
    const std::string id = newestPost().Id;
    // The answer is the same success message as for a real deletion, so only the author's own
    // listing below can show that the post is still there.
    EXPECT_EQ(server->http.postJson("/post/delete", {{"ids", {id}}}, tokenFor(b)).json()["msg"], "删除帖子成功");
    const json listed = server->http.postJson("/post/myPost", {{"current", 1}, {"pageSize", 10}}, tokenFor(a)).json();
    ASSERT_EQ(listed["data"]["total"], 1);
    EXPECT_EQ(listed["data"]["list"][0]["id"], id);
    // The same user b, now with an "admin" token: the kind of account, not the person, is what
    // permits deleting another user's post.
    EXPECT_EQ(server->http.postJson("/post/delete", {{"ids", {id}}}, tokenFor(b, "admin")).json()["msg"],
              "删除帖子成功");
    EXPECT_EQ(db::Query<community::Post>(server->database()).unscoped().where("id = ?", id).count().value(), 0);
}

// Posts whose publisher has no WeChat id: no check runs, each keeps the review state given.
TEST_F(CommunityRoutes, ThePageListsPostsNewestFirstWithTheCallersMarksAndComments) {
    // Account and phone are filled in so that the check for hidden fields further down has
    // something that could leak.
    identity::User author;
    author.Name = "author";
    author.Account = "acct";
    author.Phone = "13800000000";
    ASSERT_TRUE(db::create(server->database(), author).ok());
    const std::string fan = user("");
    const auto asFan = tokenFor(fan);
    struct Seed {
        std::string title;
        int64_t review;
    };
    const std::vector<Seed> seeds{{"rose", 1}, {"fern 50%", 0}, {"moss", 2}};  // oldest first
    std::map<std::string, std::string> ids;
    for (size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_EQ(publish(author.Id, {{"title", seeds[i].title}, {"content", "c"}})["msg"], "发布成功");
        const std::string id = newestPost().Id;
        ids[seeds[i].title] = id;
        // Review states and dates are written directly. The dates are 20000, 20001 and 20002 days
        // after the epoch, one day apart, so the order does not depend on the clock. They lie in
        // the past, so newestPost() finds the post published in the next round.
        ASSERT_TRUE(db::Query<community::Post>(server->database())
                        .where("id = ?", id)
                        .updates({{"has_reviewed", seeds[i].review},
                                  {"created_at", db::Time{} + std::chrono::hours(24 * (20000 + i))}})
                        .ok());
    }
    // type=1 adds the mark. The title must be one of the seeds, since ids[title] would otherwise
    // insert an empty id.
    auto mark = [&](const std::string& what, const std::string& title) {
        return server->http.get("/post/" + what + "?id=" + ids[title] + "&type=1", asFan).message();
    };
    ASSERT_EQ(mark("like", "rose"), "操作成功");
    ASSERT_EQ(mark("star", "fern 50%"), "操作成功");

    // Comments: on a post that exists, on one that does not, and without the required fields.
    auto comment = [&](const json& body) { return server->http.postJson("/post/comment", body, asFan).message(); };
    EXPECT_EQ(comment({{"postId", ids["rose"]}, {"content", "lovely"}}), "评论成功");
    EXPECT_EQ(comment({{"postId", "no-such-post"}, {"content", "lost"}}), "评论失败");
    EXPECT_EQ(comment({{"postId", ids["rose"]}}), "请求参数错误");
    EXPECT_EQ(comment({{"content", "where"}}), "请求参数错误");
    // Only the first of the four comments was stored; a missing post or field leaves no row
    // behind.
    EXPECT_EQ(db::Query<community::PostComment>(server->database()).count().value(), 1);

    // Takes the body by value, so the defaults are filled into a copy: page 1 with 10 entries,
    // unless the case sets its own.
    auto page = [&](json body) {
        body["current"] = body.value("current", 1);
        body["pageSize"] = body.value("pageSize", 10);
        return server->http.postJson("/post/page", body, asFan).json();
    };
    const json all = page(json::object());
    ASSERT_EQ(all["code"], 200) << all.dump();
    EXPECT_EQ(all["data"]["total"], 3);
    const json& list = all["data"]["list"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["title"], "moss");
    EXPECT_EQ(list[1]["title"], "fern 50%");
    EXPECT_EQ(list[2]["title"], "rose");
    // The flags are those of the caller: the fan liked "rose" and starred "fern 50%", and neither
    // mark shows up on the other post.
    EXPECT_EQ(list[2]["hasLiked"], 1);
    EXPECT_EQ(list[2]["hasStar"], 0);
    EXPECT_EQ(list[1]["hasLiked"], 0);
    EXPECT_EQ(list[1]["hasStar"], 1);
    EXPECT_EQ(list[2]["likeCount"], 1);
    EXPECT_EQ(list[2]["commentCount"], 1);
    // The comment with its commentator, and the publisher: both shown without their private fields.
    ASSERT_EQ(list[2]["commentList"].size(), 1u);
    EXPECT_EQ(list[2]["commentList"][0]["content"], "lovely");
    EXPECT_EQ(list[2]["commentList"][0]["commentator"]["id"], fan);
    EXPECT_EQ(list[2]["publisher"]["name"], "author");
    const json& publisher = list[2]["publisher"];
    // Absent, null and empty all count as hidden; what must not appear is the stored value.
    for (const char* hidden : {"account", "phone"})
        EXPECT_TRUE(!publisher.contains(hidden) || publisher[hidden].is_null() || publisher[hidden] == "") << hidden;
    EXPECT_TRUE(list[0]["commentList"].empty());

    // The titles are compared in order, newest first. The total counts the posts that match the
    // filter, before paging.
    struct Case {
        json body;
        std::vector<std::string> titles;
        int64_t total;
    };
    // As a wildcard "%" would match all three titles; only one contains the character. The last
    // two cases page through three posts by two: page 2 holds the oldest and page 3 is empty, both
    // with a total of 3.
    const std::vector<Case> cases{
        {{{"hasReviewed", 0}}, {"fern 50%"}, 1},  // 0 is a filter of its own
        {{{"hasReviewed", 2}}, {"moss"}, 1},
        {{{"title", "%"}}, {"fern 50%"}, 1},  // matched literally
        {{{"title", "o"}}, {"moss", "rose"}, 2},
        {{{"title", "tulip"}}, {}, 0},
        {{{"current", 2}, {"pageSize", 2}}, {"rose"}, 3},
        {{{"current", 3}, {"pageSize", 2}}, {}, 3},
    };
    for (const auto& c : cases) {
        const json answer = page(c.body);
        ASSERT_EQ(answer["code"], 200) << c.body.dump() << answer.dump();
        std::vector<std::string> titles;
        for (const auto& p : answer["data"]["list"]) titles.push_back(p["title"]);
        EXPECT_EQ(titles, c.titles) << c.body.dump();
        EXPECT_EQ(answer["data"]["total"], c.total) << c.body.dump();
        EXPECT_EQ(answer["data"]["page"], c.body.value("current", 1)) << c.body.dump();
    }
    // Sent as raw text with the fan's token added by hand, so the broken JSON is what gets refused
    // and not the caller.
    EXPECT_EQ(server->http.post("/post/page", "{", {{"Content-Type", "application/json"}, asFan[0]}).message(),
              "请求参数错误");
    // Without a token the answer is 401 before the fields are looked at: this body lacks what
    // /post/comment requires, yet no parameter error comes back.
    for (const char* path : {"/post/page", "/post/comment"})
        EXPECT_EQ(server->http.postJson(path, {{"current", 1}, {"pageSize", 10}}).status, 401) << path;
}

// ---------------------------------------------------------------- two processes on one database

class CommunityProcesses : public test::ServerPairTest {};

// Sends simultaneous likes, stars and take-backs through two servers on one database. A lock
// inside one process could not keep the counters right here; they have to agree with the rows
// through the database.
TEST_P(CommunityProcesses, LikesAndStarsThroughTwoServersKeepCountersEqualToTheRows) {
    identity::User author;
    author.Name = "a";
    ASSERT_TRUE(db::create(database().db(), author).ok());
    community::Post post;
    post.UserId = author.Id;
    post.Title = "p";
    ASSERT_TRUE(db::create(database().db(), post).ok());
    std::vector<std::string> users{author.Id};
    for (int i = 0; i < 3; ++i) {
        identity::User u;
        u.Name = "u";
        ASSERT_TRUE(db::create(database().db(), u).ok());
        users.push_back(u.Id);
    }

    // The last user has liked and starred already and takes both back, eight times at once.
    const auto leaver = tokenFor(users.back());
    // Both marks are in place before the threads start, so that exactly one take-back has
    // something to remove.
    ASSERT_EQ(servers().http(0).get("/post/like?id=" + post.Id + "&type=1", leaver).message(), "操作成功");
    ASSERT_EQ(servers().http(0).get("/post/star?id=" + post.Id + "&type=1", leaver).message(), "操作成功");

    // With four users each sends eight requests of a kind. i % 4 == 3 picks the last user and the
    // take-back alike, so the other three only add.
    constexpr int kRequests = 32;
    // Holds every thread until all have arrived, to make the requests overlap. The count must
    // equal the number of threads started, or they would wait forever.
    std::latch start(kRequests);
    // Sized beforehand, and each thread writes only its own element, so no lock is needed; the
    // answers are read after the joins.
    std::vector<std::string> liked(kRequests), starred(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([&, i] {
            const auto who = tokenFor(users[i % users.size()]);
            const std::string type = i % 4 == 3 ? "2" : "1";
            start.arrive_and_wait();
            auto& server = servers().http(i + 1);
            liked[i] = server.get("/post/like?id=" + post.Id + "&type=" + type, who).message();
            starred[i] = server.get("/post/star?id=" + post.Id + "&type=" + type, who).message();
        });
    }
    for (auto& t : threads) t.join();
    // A repeated like changes nothing and succeeds; of the simultaneous take-backs one finds the
    // row and the rest find none.
    for (const auto* answers : {&liked, &starred}) {
        int takenBack = 0;
        for (int i = 0; i < kRequests; ++i) {
            const std::string& answer = (*answers)[i];
            if (i % 4 != 3)
                EXPECT_EQ(answer, "操作成功") << i;
            else
                EXPECT_TRUE(answer == "操作成功" || answer == "操作失败") << answer;
            takenBack += i % 4 == 3 && answer == "操作成功";
        }
        // More than one success would mean that two requests both believed they removed the same
        // row, and the counter would have dropped twice.
        EXPECT_EQ(takenBack, 1);
    }
    const auto after = db::Query<community::Post>(database().db()).where("id = ?", post.Id).take().value();
    const auto likes = db::Query<community::PostLike>(database().db()).where("post_id = ?", post.Id).count().value();
    const auto stars = db::Query<community::UserStar>(database().db()).where("post_id = ?", post.Id).count().value();
    // Four users less the one who left. The eight repeated likes of each remaining user count
    // once, in the rows and in the counter.
    EXPECT_EQ(likes, 3);
    EXPECT_EQ(stars, 3);
    EXPECT_EQ(after.LikeCount, 3);
    EXPECT_EQ(after.StarCount, 3);
}

// Names each instance after its engine instead of the default index, so a failure shows at once
// which database it came from.
INSTANTIATE_TEST_SUITE_P(Engines, CommunityProcesses, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
