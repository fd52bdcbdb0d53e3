// The /classify routes against a fake Baidu AI platform on loopback: the exact calls, the
// answers and refusals, the stored history and the photo size limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "clients/baidu.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/jwt.hpp"
#include "recognition/classify_record.hpp"
#include "support/fake_service.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using recognition::ClassifyRecord;
using nlohmann::json;

namespace {

// Both keys hold characters that mean something in a form body, so the token request can only
// match its expected text if each value is escaped.
const std::string kApiKey = "baidu-api+key/1", kSecretKey = "baidu-secret&key=2";

// Gives a list with the single Authorization header, so a test that builds its own header list can
// take element [0]. The id in the claims is the user the routes store and look up records under.
test::HeaderList tokenFor(const std::string& id) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

// The status is 200 whatever the body says, so a refusal made with this helper can be told from a
// success by its JSON alone.
test::FakeResponse reply(const std::string& body) { return {200, "application/json", {}, body}; }

// The log id is far above 2^53 (about 9.0e15), so it would lose digits if it passed through a
// double on the way. The second candidate has a null baike_info, which must come back as null and
// not be left out.
const json kRose = {{"log_id", 7205431224574457012ull},
                    {"result",
                     {{{"score", 0.8125},
                       {"name", "月季花"},
                       {"baike_info",
                        {{"baike_url", "http://baike.baidu.com/item/rose"},
                         {"image_url", "http://img.example/rose.jpg"},
                         {"description", "蔷薇科"}}}},
                      {{"score", 0.1}, {"name", "玫瑰"}, {"baike_info", nullptr}}}}};

// Stored candidates as plain JSON, for comparing with the answers above.
json plain(const std::vector<recognition::ResultItem>& items) { return json::parse(toJson(items).dump()); }

// The fake plays both the token endpoint and the plant endpoint, and the server's configuration
// points its Baidu host at it. A test changes the behaviour by replacing a handler, drives the
// server through recognise(), then looks at what the fake recorded and what the database holds.
class RecognitionRoutes : public testing::Test {
protected:
    void SetUp() override {
        // Tokens are numbered as they are issued: 24.tok-1, then 24.tok-2. The query of a
        // recognition call therefore shows which token it used, and whether a new one was fetched.
        // The lifetime of 2592000 seconds is 30 days, so no token runs out during a test.
        baidu.on("POST", baidu::kTokenPath, [this](const test::RecordedRequest&) {
            return reply(json{{"access_token", "24.tok-" + std::to_string(++tokens)}, {"expires_in", 2592000}}.dump());
        });
        answer(kRose.dump());
        server = std::make_unique<test::TestServer>(test::TestServerOptions{
            .sqlite = true,
            .adminAddr = "127.0.0.1:0",  // its metrics tell when the stores have run
            .extraYaml = "baidu-img-classify:\n  api-key: \"" + kApiKey + "\"\n  secret-key: \"" + kSecretKey +
                         "\"\nservice-hosts:\n  baidu: \"" + baidu.baseUrl() + "\"\n"});
    }
    // The body is captured by value because the handler runs later, after the argument may be
    // gone. Calling this again changes the answer for the following recognitions.
    void answer(const std::string& body) {
        baidu.on("POST", baidu::kPlantPath, [body](const test::RecordedRequest&) { return reply(body); });
    }
    // The HTTP status is not looked at: success and failure are both read from code and msg in the
    // returned JSON. Passing another field name sends a form without the part the route expects.
    json recognise(const std::string& photo, const std::string& user = "u1", const std::string& field = "file") {
        return server->http.postMultipart("/classify/plant", {}, {{field, "leaf.jpg", photo, "image/jpeg"}}, tokenFor(user))
            .json();
    }
    // The user's stored records, oldest first, once the stores that follow the answers have run.
    std::vector<ClassifyRecord> stored(const std::string& user) {
        // The record is stored after the answer has gone out, so a query without this wait could
        // miss it. EXPECT is used since ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(server->awaitBackgroundIdle());
        return db::Query<ClassifyRecord>(server->database())
            .where("user_id = ?", user)
            .order("created_at")
            .find()
            .value();
    }
    size_t recognitionCalls() { return baidu.requests("POST", baidu::kPlantPath).size(); }

    // Declared before the server and so destroyed after it: the server is gone before the fake it
    // calls.
    test::FakeService baidu;
    std::atomic<int> tokens{0};
    std::unique_ptr<test::TestServer> server;
};

}  // namespace

// The bytes FB FF BF give the six-bit groups 62, 63, 62, 63, which is "+/+/", and the final 00
// gives "AA==". The explicit length of 4 is needed because that last byte is a NUL.
TEST_F(RecognitionRoutes, SendsTheExactCallsAnswersTheCandidatesAndStoresThem) {
    // Base64 "+/+/AA==": every character that needs escaping in a query component.
    const std::string photo("\xFB\xFF\xBF\x00", 4);
    const json first = recognise(photo);
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["data"], kRose);
    EXPECT_EQ(first["data"]["result"][1]["baike_info"], nullptr);
    EXPECT_EQ(recognise(photo)["code"], 200);

    const auto tokenCalls = baidu.requests("POST", baidu::kTokenPath);
    ASSERT_EQ(tokenCalls.size(), 1u);  // the token is kept for its life
    // In the key + becomes %2B and / becomes %2F; in the secret & becomes %26 and = becomes %3D. A
    // bare & would end the secret early and start another field.
    EXPECT_EQ(tokenCalls[0].body,
              "grant_type=client_credentials&client_id=baidu-api%2Bkey%2F1&client_secret=baidu-secret%26key%3D2");
    EXPECT_EQ(tokenCalls[0].header("Content-Type"), "application/x-www-form-urlencoded");

    const auto calls = baidu.requests("POST", baidu::kPlantPath);
    // The same photo sent twice is recognised twice: the token is reused, but answers are not.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].query, "access_token=24.tok-1");
    EXPECT_EQ(calls[1].query, "access_token=24.tok-1");
    // The Base64 text is escaped once more for the form, so "+/+/AA==" travels as
    // %2B%2F%2B%2FAA%3D%3D. A bare + would be read as a space.
    EXPECT_EQ(calls[0].body, "image=%2B%2F%2B%2FAA%3D%3D&baike_num=1");
    EXPECT_EQ(calls[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(calls[0].header("Accept"), "application/json");

    const auto records = stored("u1");
    ASSERT_EQ(records.size(), 2u);
    // The id is compared as an unsigned integer, so a single wrong digit fails.
    EXPECT_EQ(records[0].LogId, 7205431224574457012ull);
    EXPECT_EQ(plain(records[0].AllResults.items), kRose["result"]);
}

// What these bodies share is that none carries an error_code. Each one leaves a record, even when
// the caller is told that recognition failed, and the record holds whatever could be read.
TEST_F(RecognitionRoutes, AnswersWithoutLogIdOrListAndUndecodableOnesAreStoredAsRead) {
    struct Case {
        std::string body;
        std::string msg;       // empty: success
        // Expected in the stored record for every case, and in the answer too when the case
        // succeeds. A missing or unreadable id counts as 0.
        uint64_t logId;
        json results;
    };
    // The first two cases lack a field and still succeed: no log_id reads as 0, no list as an
    // empty one, and a candidate without baike_info gets null. In the last case log_id is a
    // string, which fails the call, yet the candidate that follows it is still kept.
    const std::vector<Case> cases{
        {R"({"result":[{"score":0.5,"name":"绿萝"}]})", "", 0, json::parse(R"([{"score":0.5,"name":"绿萝","baike_info":null}])")},
        {R"({"log_id":12})", "", 12, json::array()},
        {"<html>bad gateway</html>", "植物识别失败!", 0, json::array()},
        {R"({"log_id":1e999})", "植物识别失败!", 0, json::array()},  // past a double's range
        {R"({"log_id":"13","result":[{"score":0.5,"name":"绿萝"}]})", "植物识别失败!", 0,
         json::parse(R"([{"score":0.5,"name":"绿萝","baike_info":null}])")},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        answer(c.body);
        const json got = recognise("photo");
        if (c.msg.empty()) {
            EXPECT_EQ(got["code"], 200) << c.body;
            EXPECT_EQ(got["data"]["log_id"], c.logId) << c.body;
        } else {
            EXPECT_EQ(got["code"], 7) << c.body;
            EXPECT_EQ(got["msg"], c.msg) << c.body;
        }
        const auto records = stored("u1");
        // Every case must add exactly one row, failures included, so n rises on each round. The
        // body is printed to show which case broke.
        ASSERT_EQ(records.size(), ++n) << c.body;
        // stored() sorts oldest first, so the last record belongs to this round.
        EXPECT_EQ(records.back().LogId, c.logId) << c.body;
        EXPECT_EQ(plain(records.back().AllResults.items), c.results) << c.body;
    }
}

// Here an error_code is present, and that alone keeps the answer out of the history: the second
// body has a log_id as well and still leaves no record.
TEST_F(RecognitionRoutes, ARefusalByTheServiceFailsAndStoresNothing) {
    for (const char* body : {R"({"error_code":110,"error_msg":"Access token invalid or no longer valid"})",
                             R"({"error_code":18,"error_msg":"Open api qps request limit reached","log_id":5})"}) {
        answer(body);
        const json got = recognise("photo");
        EXPECT_EQ(got["code"], 7) << body;
        EXPECT_EQ(got["msg"], "植物识别失败!") << body;
    }
    ASSERT_TRUE(server->awaitBackgroundIdle());  // where a store would have run
    // Counting unscoped includes rows that an ordinary query would hide, so 0 means that nothing
    // was written at all.
    EXPECT_EQ(db::Query<ClassifyRecord>(server->database()).unscoped().count().value(), 0);
}

// The call that meets the invalid token fails and is not repeated with a new one. Three
// recognitions make exactly three plant calls, with tokens 1, 1 and 2, and the second token is
// fetched only when the third recognition needs it.
TEST_F(RecognitionRoutes, ATokenTheServiceCallsInvalidIsDroppedAndTheNextCallFetchesAnother) {
    EXPECT_EQ(recognise("photo")["code"], 200);
    answer(R"({"error_code":111,"error_msg":"Access token expired"})");
    EXPECT_EQ(recognise("photo")["msg"], "植物识别失败!");
    answer(kRose.dump());
    EXPECT_EQ(recognise("photo")["code"], 200);
    const auto calls = baidu.requests("POST", baidu::kPlantPath);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].query, "access_token=24.tok-1");
    EXPECT_EQ(calls[1].query, "access_token=24.tok-1");
    EXPECT_EQ(calls[2].query, "access_token=24.tok-2");
    EXPECT_EQ(baidu.requests("POST", baidu::kTokenPath).size(), 2u);
}

// A failed token request does not end the recognition. The plant call goes out with an empty
// access_token, and it is the platform's refusal that produces the failure message.
TEST_F(RecognitionRoutes, AFailedTokenCallStillAsksWithAnEmptyToken) {
    baidu.reply("POST", baidu::kTokenPath, {500, "text/plain", {}, "down"});
    // A call with any other token would get a good answer, so the failure expected below can only
    // come from the empty one.
    baidu.on("POST", baidu::kPlantPath, [](const test::RecordedRequest& r) {
        return reply(r.query == "access_token=" ? R"({"error_code":110,"error_msg":"Access token invalid"})"
                                                : kRose.dump());
    });
    const json got = recognise("photo");
    EXPECT_EQ(got["msg"], "植物识别失败!");
    ASSERT_EQ(recognitionCalls(), 1u);
    EXPECT_EQ(baidu.requests("POST", baidu::kPlantPath)[0].query, "access_token=");
}

TEST_F(RecognitionRoutes, PhotosOutsideTheFormOrOverTheLimitAreRefusedWithoutACall) {
    // A form whose photo is under another name counts as having no photo.
    EXPECT_EQ(recognise("photo", "u1", "image")["msg"], "接收文件失败!");
    // One byte over the limit is already refused; the next line tries 10 MiB, which is 10485760
    // bytes.
    EXPECT_EQ(recognise(std::string(baidu::kMaxPhotoBytes + 1, 'x'))["msg"], "接收文件失败!");
    EXPECT_EQ(recognise(std::string(10 << 20, 'x'))["msg"], "接收文件失败!");
    EXPECT_EQ(server->http.post("/classify/plant", "", tokenFor("u1")).json()["msg"], "接收文件失败!");
    // Not even a token was requested, so the size and form checks come before any contact with the
    // platform.
    EXPECT_TRUE(baidu.requests().empty());
    // Just at the limit it goes.
    EXPECT_EQ(recognise(std::string(baidu::kMaxPhotoBytes, 'x'))["code"], 200);
    ASSERT_EQ(recognitionCalls(), 1u);
    // A run of x encodes to "eHh4" repeated, which needs no escaping, so apart from padding the
    // body is the empty form plus the Base64 text. That text must stay within its own limit even
    // for the largest photo.
    EXPECT_LE(baidu.requests("POST", baidu::kPlantPath)[0].body.size(),
              std::string("image=&baike_num=1").size() + baidu::kMaxImageBase64);
}

// Both lists from stored() are oldest first while the history page is newest first, so mine[0] is
// expected at the end of the history.
TEST_F(RecognitionRoutes, HistoryRoutesPageAndDeleteOnlyTheCallersRecords) {
    for (const char* user : {"me", "me", "me", "other"}) EXPECT_EQ(recognise("photo", user)["code"], 200);
    const auto mine = stored("me");
    const auto theirs = stored("other");
    ASSERT_EQ(mine.size(), 3u);

    // With three records and two to a page, page 1 holds mine[2] and mine[1], which leaves mine[0]
    // alone on page 2. The total counts the caller's records, not the page.
    const json page = server->http.postJson("/classify/myClassifyLog", {{"current", 2}, {"pageSize", 2}}, tokenFor("me")).json();
    EXPECT_EQ(page["data"]["total"], 3);
    EXPECT_EQ(page["data"]["page"], 2);
    EXPECT_EQ(page["data"]["pageSize"], 2);
    ASSERT_EQ(page["data"]["list"].size(), 1u);
    EXPECT_EQ(page["data"]["list"][0]["id"], mine[0].Id);
    EXPECT_EQ(page["data"]["list"][0]["userId"], "me");
    EXPECT_EQ(page["data"]["list"][0]["allResults"], kRose["result"]);
    // A form body binds as well; a body that does not bind is refused.
    const json form = server->http
                          .post("/classify/myClassifyLog", "current=1&pageSize=10",
                                {{"Content-Type", "application/x-www-form-urlencoded"}, tokenFor("me")[0]})
                          .json();
    EXPECT_EQ(form["data"]["list"].size(), 3u);
    EXPECT_EQ(server->http.postJson("/classify/myClassifyLog", {{"current", "x"}}, tokenFor("me")).json()["msg"],
              "请求参数错误");
    EXPECT_EQ(server->http.postJson("/classify/deleteClassifyLog", {{"ids", "x"}}, tokenFor("me")).json()["msg"],
              "请求参数错误");

    // Another user's id is slipped into the list. The answer is still a success, and the counts
    // below show that the foreign record was left alone.
    const json removed = server->http
                             .postJson("/classify/deleteClassifyLog", {{"ids", {mine[0].Id, theirs[0].Id}}}, tokenFor("me"))
                             .json();
    EXPECT_EQ(removed["msg"], "删除识别记录成功!");
    // Unscoped, so a record that was merely hidden would still be counted as 1.
    auto count = [&](const std::string& id) {
        return db::Query<ClassifyRecord>(server->database()).unscoped().where("id = ?", id).count().value();
    };
    EXPECT_EQ(count(mine[0].Id), 0);
    EXPECT_EQ(count(theirs[0].Id), 1);
    EXPECT_EQ(count(mine[1].Id), 1);
    // Without a token none of the routes answers.
    EXPECT_EQ(server->http.postJson("/classify/myClassifyLog", {{"current", 1}}).status, 401);
}

// Two stalls are tried in turn, first at the token endpoint and then at the plant endpoint. Each
// recognition must end well before the fake's 120 s delay is over.
TEST_F(RecognitionRoutes, TokenAndRecognitionCallsThatNeverAnswerEndWithTheFailure) {
    using Clock = std::chrono::steady_clock;
    // The shared client's limits: an answer's headers within 15 s, the whole call within 20 s.
    const auto limit = 25s;
    baidu.on("POST", baidu::kTokenPath, [this](const test::RecordedRequest&) {
        baidu.delay(120s);
        return reply("{}");
    });
    // After the token call is given up, the recognition goes on with an empty token, and this
    // refusal is what ends it.
    baidu.on("POST", baidu::kPlantPath, [](const test::RecordedRequest& r) {
        return reply(r.query == "access_token=" ? R"({"error_code":110,"error_msg":"Access token invalid"})" : "{}");
    });
    auto started = Clock::now();
    EXPECT_EQ(recognise("photo")["msg"], "植物识别失败!");
    EXPECT_LT(Clock::now() - started, limit);

    // No token was obtained in the first half, so the second recognition asks again and gets "t"
    // at once. Now only the plant call stalls.
    baidu.on("POST", baidu::kTokenPath, [](const test::RecordedRequest&) { return reply(R"({"access_token":"t"})"); });
    baidu.on("POST", baidu::kPlantPath, [this](const test::RecordedRequest&) {
        baidu.delay(120s);
        return reply(kRose.dump());
    });
    started = Clock::now();
    EXPECT_EQ(recognise("photo")["msg"], "植物识别失败!");
    EXPECT_LT(Clock::now() - started, limit);
    ASSERT_TRUE(server->awaitBackgroundIdle());
    // Neither a refusal nor a call without an answer leaves a record, unlike an answer that
    // arrives but cannot be decoded.
    EXPECT_EQ(db::Query<ClassifyRecord>(server->database()).unscoped().count().value(), 0);
}
