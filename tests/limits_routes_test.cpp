// The rate limits, quotas and sign-in lock-out over HTTP: each class refuses past its burst
// with 429 and recovers, refusals do no work, the client's address is the peer's unless a
// trusted proxy names it, instances share buckets and quotas, and sign-in tells nobody which
// accounts exist.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/redis_setup.hpp"
#include "clients/baidu.hpp"
#include "clients/redis_client.hpp"
#include "core/uniqueid.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "identity/captcha.hpp"
#include "identity/password.hpp"
#include "identity/user.hpp"
#include "support/fake_service.hpp"
#include "support/server_pair.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* kRefusal = R"({"code":7,"data":{},"msg":"请求过于频繁，请稍后重试"})";

bool haveRedis() { return std::getenv("BRIVANTA_TEST_REDIS_ADDR") != nullptr; }

// An address of the documentation range that no other test (or earlier run) has used.
std::string someAddress() {
    static unsigned n = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    ++n;
    return "2001:db8:" + std::to_string(n % 9000 + 1000) + ":" + std::to_string(std::rand() % 9000 + 1000) + "::1";
}

std::string someone() { return "limits-" + uniqueid::GenerateId(); }
// An account that fits its column (11 characters, as a phone number).
std::string someAccount() {
    const std::string id = uniqueid::GenerateId();  // its first eight digits change with every call
    return "9" + id.substr(0, 8) + id.substr(9, 2);
}

// Every class at the same small rate; the loopback peer is a trusted proxy, so that each test
// names its client by X-Forwarded-For and meets no other test's buckets.
std::string limitsYaml(const std::string& rate, int classifyPerDay = 0, int failedSignIns = 0,
                       const std::string& more = "") {
    return "limits:\n  trusted-proxies: [127.0.0.1, \"::1\"]\n  sign-in: " + rate + "\n  lookups: " + rate +
           "\n  writes: " + rate + "\n  paid-calls: " + rate + "\n  reads: " + rate +
           "\n  classify-per-day: " + std::to_string(classifyPerDay) +
           "\n  failed-sign-ins: " + std::to_string(failedSignIns) + "\n" + more;
}

test::FakeResponse reply(const json& body) { return {200, "application/json", {}, body.dump()}; }

class Limited : public testing::Test {
protected:
    void SetUp() override {
        if (!haveRedis()) GTEST_SKIP() << "needs the test script's Redis";
        baidu.on("POST", baidu::kTokenPath,
                 [](const test::RecordedRequest&) { return reply({{"access_token", "24.t"}, {"expires_in", 2592000}}); });
        baidu.on("POST", baidu::kPlantPath,
                 [](const test::RecordedRequest&) { return reply({{"log_id", 1}, {"result", json::array()}}); });
        amap.on("GET", "/v3/weather/weatherInfo", [](const test::RecordedRequest&) { return reply({{"status", "0"}}); });
    }
    void start(const std::string& limits) {
        server = std::make_unique<test::TestServer>(test::TestServerOptions{
            .sqlite = true,
            .extraYaml = limits + "baidu-img-classify:\n  api-key: k\n  secret-key: s\namap:\n  web-service-key: k\n" +
                         "service-hosts:\n  baidu: \"" + baidu.baseUrl() + "\"\n  amap: \"" + amap.baseUrl() + "\"\n"});
    }
    test::TestResponse classify(test::TestServer& on, const test::HeaderList& who) {
        return on.http.postMultipart("/classify/plant", {}, {{"file", "leaf.jpg", "jpeg", "image/jpeg"}}, who);
    }
    size_t recognitions() { return baidu.requests("POST", baidu::kPlantPath).size(); }

    test::FakeService baidu, amap;
    std::unique_ptr<test::TestServer> server;
};

void expectRefusal(const test::TestResponse& r, const std::string& what, const std::string& retryAfter) {
    EXPECT_EQ(r.status, 429) << what << ": " << r.body;
    EXPECT_EQ(r.body, kRefusal) << what;
    EXPECT_EQ(r.header("Retry-After"), retryAfter) << what;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << what;
}

}  // namespace

TEST_F(Limited, EachClassRefusesPastItsBurstAndRecoversAfterItsRefill) {
    start(limitsYaml("{per-minute: 600, burst: 2}"));  // a token every 0.1 s
    using Call = std::function<test::TestResponse(const test::HeaderList&)>;
    struct Case {
        std::string name;
        Call call;
    };
    test::TestServer& s = *server;
    const std::vector<Case> cases{
        {"sign-in", [&](const test::HeaderList& h) { return s.http.get("/auth/captcha", h); }},
        {"lookups", [&](const test::HeaderList& h) { return s.http.get("/auth/getWeather?adcode=110000", h); }},
        {"writes", [&](const test::HeaderList& h) { return s.http.get("/post/like?id=none&type=1", h); }},
        {"paid-calls", [&](const test::HeaderList& h) { return classify(s, h); }},
        {"reads", [&](const test::HeaderList& h) { return s.http.get("/plant/todayTask", h); }},
    };
    for (const auto& c : cases) {
        test::HeaderList who = test::tokenFor(someone());
        who.emplace_back("X-Forwarded-For", someAddress());
        // A refill may land between two calls of a slow machine: the burst is at least 2.
        int granted = 0;
        test::TestResponse r;
        while ((r = c.call(who)).status != 429 && granted < 10) ++granted;
        EXPECT_GE(granted, 2) << c.name;
        EXPECT_LT(granted, 10) << c.name;
        expectRefusal(r, c.name, "1");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((r = c.call(who)).status == 429 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(r.status, 200) << c.name << " did not recover: " << r.body;
    }
}

TEST_F(Limited, RefusedRequestsDoNoWork) {
    start(limitsYaml("{per-minute: 1, burst: 1}"));
    test::HeaderList who = test::tokenFor(someone());
    who.emplace_back("X-Forwarded-For", someAddress());

    // No captcha is drawn for a refused request.
    ASSERT_EQ(server->http.get("/auth/captcha", who).json()["code"], 200);
    const size_t drawn = identity::defaultCaptchaStore().size();
    expectRefusal(server->http.get("/auth/captcha", who), "captcha", "60");
    EXPECT_EQ(identity::defaultCaptchaStore().size(), drawn);

    // No password is compared (the sign-in class is spent by the captcha above).
    const uint64_t compared = identity::PasswordComparisons();
    const auto login = server->http.postJson(
        "/auth/login", {{"account", "anyone"}, {"password", "x"}, {"captcha", "1"}, {"captchaId", "1"}}, who);
    EXPECT_EQ(login.status, 429);
    EXPECT_EQ(identity::PasswordComparisons(), compared);

    // No outside call is made.
    ASSERT_EQ(classify(*server, who).json()["code"], 200);
    ASSERT_EQ(recognitions(), 1u);
    EXPECT_EQ(classify(*server, who).status, 429);
    EXPECT_EQ(recognitions(), 1u);
    EXPECT_EQ(baidu.requests("POST", baidu::kTokenPath).size(), 1u);
}

TEST_F(Limited, AForgedForwardedForIsIgnoredAndATrustedProxysIsUsed) {
    // Nobody trusted: four different claimed addresses are one peer, with two tokens.
    start("limits:\n  sign-in: {per-minute: 1, burst: 2}\n");
    int refused = 0;
    for (int i = 0; i < 4; ++i) refused += server->http.get("/auth/captcha", {{"X-Forwarded-For", someAddress()}}).status == 429;
    EXPECT_GE(refused, 2);
    server.reset();

    // The loopback peer trusted: each claimed address is its own client.
    start(limitsYaml("{per-minute: 1, burst: 2}"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(server->http.get("/auth/captcha", {{"X-Forwarded-For", someAddress()}}).status, 200) << i;
    // ... counted by the right-most address that is not a proxy, whatever is claimed on its left.
    const std::string client = someAddress();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(server->http.get("/auth/captcha", {{"X-Forwarded-For", someAddress() + ", " + client}}).status, 200);
    EXPECT_EQ(server->http.get("/auth/captcha", {{"X-Forwarded-For", someAddress() + ", " + client}}).status, 429);
}

TEST_F(Limited, TheClassifyQuotaIsCountedOnceAcrossInstances) {
    start(limitsYaml("{per-minute: 0}", 3));
    auto other = std::move(server);
    start(limitsYaml("{per-minute: 0}", 3));
    const auto who = test::tokenFor(someone());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(classify(i % 2 ? *other : *server, who).json()["code"], 200) << i;
    for (test::TestServer* s : {server.get(), other.get()}) {
        const auto r = classify(*s, who);
        EXPECT_EQ(r.status, 429);
        EXPECT_EQ(r.body, kRefusal);
        // Until local midnight.
        const int64_t wait = std::stoll(r.header("Retry-After").value_or("0"));
        EXPECT_GE(wait, 1);
        EXPECT_LE(wait, 25 * 3600);
    }
    EXPECT_EQ(recognitions(), 3u);
    EXPECT_EQ(classify(*server, test::tokenFor(someone())).json()["code"], 200);  // another user's own
}

TEST(LimitedPair, TwoServerProcessesShareOneBucket) {
    const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!redis) GTEST_SKIP() << "needs the test script's Redis";
    test::TestDatabase database("sqlite");
    test::ServerPair servers("sqlite", database, redis,
                             "limits:\n  trusted-proxies: [127.0.0.1]\n  sign-in: {per-minute: 1, burst: 3}\n");
    const test::HeaderList client{{"X-Forwarded-For", someAddress()}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(servers.http(i).get("/auth/captcha", client).status, 200) << i;
    EXPECT_EQ(servers.http(3).get("/auth/captcha", client).status, 429);
    EXPECT_EQ(servers.http(4).get("/auth/captcha", client).status, 429);
}

// Password sign-in: the same cost for unknown accounts, and a lock-out after failures.
class SignInGuard : public Limited {
protected:
    void SetUp() override {
        Limited::SetUp();
        if (IsSkipped()) return;
        start(limitsYaml("{per-minute: 0}", 0, 5));
        account = someAccount();
        identity::User user;
        user.Account = account;
        user.Password = identity::HashPassword("right-password").value();
        ASSERT_TRUE(db::create(server->database(), user).ok());
        config::Redis r;
        r.addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        redis = app::InitRedis(r);
    }
    std::string login(const std::string& who, const std::string& password) {
        static int n = 0;
        const std::string id = "limits-captcha-" + std::to_string(++n);
        identity::defaultCaptchaStore().set(id, "1");
        auto r = server->http.postJson("/auth/login",
                                       {{"account", who}, {"password", password}, {"captcha", "1"}, {"captchaId", id}});
        return r.json()["code"] == 200 ? "ok" : r.message();
    }
    std::string account;
    std::shared_ptr<clients::RedisClient> redis;
};

constexpr const char* kWrong = "用户名不存在或者密码错误";

TEST_F(SignInGuard, AnUnknownAccountRunsTheSameBcryptComparisonAsAWrongPassword) {
    for (const auto& [who, password] : std::vector<std::pair<std::string, std::string>>{
             {someAccount(), "whatever"}, {account, "wrong"}, {account, "right-password"}}) {
        const uint64_t before = identity::PasswordComparisons();
        login(who, password);
        EXPECT_EQ(identity::PasswordComparisons(), before + 1) << who;
    }
    // A stored value that is no hash costs the same too.
    const uint64_t before = identity::PasswordComparisons();
    EXPECT_FALSE(identity::CheckPassword("x", "not-a-hash"));
    EXPECT_EQ(identity::PasswordComparisons(), before + 1);
}

TEST_F(SignInGuard, FiveFailuresLockTheAccountForTheRestOfTheWindowAndSuccessClearsTheCount) {
    // A success clears the count: four failures, a success, four more do not lock.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(login(account, "wrong"), kWrong);
    EXPECT_EQ(login(account, "right-password"), "ok");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(login(account, "wrong"), kWrong);
    EXPECT_EQ(login(account, "right-password"), "ok");

    for (int i = 0; i < 5; ++i) EXPECT_EQ(login(account, "wrong"), kWrong);
    // Locked: the right password reads like a wrong one, without a comparison.
    const uint64_t before = identity::PasswordComparisons();
    EXPECT_EQ(login(account, "right-password"), kWrong);
    EXPECT_EQ(identity::PasswordComparisons(), before);
    // Unknown accounts lock the same way: a lock tells nothing.
    const std::string ghost = someAccount();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login(ghost, "wrong"), kWrong);
    const uint64_t ghostBefore = identity::PasswordComparisons();
    EXPECT_EQ(login(ghost, "wrong"), kWrong);
    EXPECT_EQ(identity::PasswordComparisons(), ghostBefore);

    // The window ends (here at once): the account signs in again.
    const std::string key = "signin:failures:" + core::MD5V(account);
    const auto ttl = redis->ttl(key);
    ASSERT_TRUE(ttl.ok());
    EXPECT_GT(ttl.value(), 14 * 60);
    EXPECT_LE(ttl.value(), 15 * 60);
    ASSERT_TRUE(redis->command({"PEXPIRE", key, "1"}).ok());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (redis->exists(key).value_or(true) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(login(account, "right-password"), "ok");
}

TEST_F(Limited, ListsAndJsonBodiesAreBoundedBeforeAnyWork) {
    start(limitsYaml("{per-minute: 0}", 0, 0, "  max-list-length: 3\n") + "http:\n  max-json-body-size: 200\n");
    const auto who = test::tokenFor(someone());
    auto remove = [&](size_t n) {
        return server->http.postJson("/classify/deleteClassifyLog", {{"ids", std::vector<std::string>(n, "x")}}, who)
            .json();
    };
    EXPECT_EQ(remove(3)["code"], 200);
    EXPECT_EQ(remove(4)["code"], 7);
    EXPECT_EQ(remove(4)["msg"], "请求参数错误");
    // The same over a form.
    const auto form = server->http.post("/classify/deleteClassifyLog", "ids=a&ids=b&ids=c&ids=d",
                                        {who[0], {"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(form.json()["msg"], "请求参数错误");
    const json big = {{"ids", json::array()}, {"pad", std::string(300, 'x')}};
    EXPECT_EQ(server->http.postJson("/classify/deleteClassifyLog", big, who).json()["msg"], "请求参数错误");
}
