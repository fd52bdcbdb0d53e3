// The WeChat server API client, the access-token cache, WeChat sign-in and the phone number,
// against a fake WeChat on loopback, real databases and the test script's Redis.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "app/redis_setup.hpp"
#include "clients/redis_client.hpp"
#include "clients/wechat.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "db/record.hpp"
#include "identity/user.hpp"
#include "rewards/level_config.hpp"
#include "rewards/user_profile.hpp"
#include "support/binaries.hpp"
#include "support/fake_service.hpp"
#include "support/ports.hpp"
#include "support/redis_databases.hpp"
#include "support/server_process.hpp"
#include "support/test_databases.hpp"
#include "support/test_http.hpp"
#include "support/test_server.hpp"

extern char** environ;

using namespace brivanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Credentials with characters that form encoding escapes and that a plain insertion keeps.
const std::string kAppId = "wx+app/1";
const std::string kSecret = "APPSECRET=/:@z";
const char* kTokenKey = "kelu_mini_access_token";

const char* redisAddr() { return std::getenv("BRIVANTA_TEST_REDIS_ADDR"); }

// Each fixture its own Redis database, so that tests running side by side do not share the key.
std::shared_ptr<clients::RedisClient> connectRedis(int64_t dbIndex) {
    // Precondition: redisAddr() is not null. Both fixtures check it before they call this.
    config::Redis r;
    r.addr = redisAddr();
    r.db = dbIndex;
    return app::InitRedis(r);
}

// CTest runs these tests side by side and the token cache has one fixed key: each test that
// reads or writes the token gets a Redis database of its own; the rest share one.
int64_t ownRedisDatabase() {
    using test::RedisDb;
    // The key is the bare test name. A test that is renamed without its entry here falls back to
    // the shared database, where other tests may delete or replace its token.
    static const std::map<std::string, RedisDb> byTest = {
        {"AccessTokenIsCachedForExactlyItsExpiry", RedisDb::WechatTokenExpiry},
        {"AccessTokenFailures", RedisDb::WechatTokenFailures},
        {"PhoneNumberCallPostsTheCodeWithTheCachedToken", RedisDb::WechatPhoneNumber},
        {"PhoneNumberOnlyForTheCallerAndNeverReplaced", RedisDb::WechatPhoneNumberOwner},
    };
    auto it = byTest.find(testing::UnitTest::GetInstance()->current_test_info()->name());
    return test::index(it == byTest.end() ? RedisDb::WechatOther : it->second);
}

// Top-level sections to be appended to a config. The double quotes keep the punctuation in the
// credentials and the URL from being read as YAML.
std::string wechatYaml(const std::string& base) {
    return "mini-program:\n  app-id: \"" + kAppId + "\"\n  app-secret: \"" + kSecret +
           "\"\nservice-hosts:\n  wechat: \"" + base + "\"\n";
}

// Inside this namespace json is this function, which is why the library's type is written out as
// nlohmann::json throughout.
test::FakeResponse json(const nlohmann::json& body) { return {200, "application/json", {}, body.dump()}; }

// Joins the contents of all regular files below root, in whatever order the directory iterator
// yields them, so callers may search the text but not rely on positions between files. A missing
// root gives an empty string.
std::string readTree(const fs::path& root) {
    std::string out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path());
        out += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A one-connection HTTP server that sends exactly the given bytes and closes: for answers
// that break off.
class RawServer {
public:
    // The socket is listening before the constructor returns, so a client can connect at once,
    // even if the thread has not reached accept yet. The thread starts last because it uses reply_
    // and fd_.
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 here, so the kernel picks a free port; getsockname then tells which
        // one.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string in;
            char buf[4096];
            // Reads up to the blank line that ends the request's header. A request body is not
            // waited for, which is enough for the GET this server is used with.
            while (!contains(in, "\r\n\r\n")) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                in.append(buf, size_t(n));
            }
            (void)!write(c, reply_.data(), reply_.size());
            // Closing right after the reply is what cuts the answer short when its Content-Length
            // promises more.
            close(c);
        });
    }
    ~RawServer() {
        // On Linux, shutting down a listening socket wakes a thread blocked in accept, so the join
        // below returns even when no client ever connected.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string reply_;
    int fd_ = -1, port_ = 0;
    std::thread thread_;
};

// ---------------------------------------------------------------- the client, in process

class WechatApi : public testing::Test {
protected:
    // The client reads its credentials and host from the process-wide config, so the fixture swaps
    // that config for one aimed at the fake service and puts the old one back in TearDown.
    void SetUp() override {
        previous = core::config();
        useHost(fake.baseUrl());
        // Redis is optional in this base fixture: sign-in and form encoding work without it. The
        // key is deleted so that a token left by an earlier run is not taken for a cached one.
        if (redisAddr()) {
            redis = connectRedis(ownRedisDatabase());
            ASSERT_TRUE(redis);
            ASSERT_TRUE(redis->del({kTokenKey}).ok());
        }
    }
    void TearDown() override { core::setConfig(previous); }
    void useHost(const std::string& base) {
        // Starts from the config saved in SetUp, or from defaults when there was none, and
        // installs a new object instead of changing the shared one. Tests call this again midway
        // to redirect the client.
        auto cfg = std::make_shared<config::Config>(previous ? *previous : config::Config{});
        cfg->miniProgram.appId = kAppId;
        cfg->miniProgram.appSecret = kSecret;
        cfg->serviceHosts.wechat = base;
        core::setConfig(cfg);
    }

    std::shared_ptr<const config::Config> previous;
    test::FakeService fake;
    std::shared_ptr<clients::RedisClient> redis;
};

// The calls that keep the access token in Redis. Skipped in SetUp (a skip inside a helper
// would return from the helper only and leave the test running without a client).
class WechatApiWithRedis : public WechatApi {
protected:
    void SetUp() override {
        WechatApi::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        if (!redis) GTEST_SKIP() << "needs the test script's Redis";
        client = std::make_unique<wechat::Client>(redis);
    }

    std::unique_ptr<wechat::Client> client;
};

TEST_F(WechatApi, FormEncodingSortsTheKeys) {
    // The keys go in as b, a, c and come out sorted. A space becomes '+', a real '+' becomes %2B,
    // and "é" is escaped as its two UTF-8 bytes, while '~', '-', '.' and '_' stay.
    EXPECT_EQ(wechat::FormEncodeSorted({{"b", "x y"}, {"a", "1+2/3"}, {"c", "~-._é"}}),
              "a=1%2B2%2F3&b=x+y&c=~-._%C3%A9");
    EXPECT_EQ(wechat::FormEncodeSorted({}), "");
}

TEST_F(WechatApi, CodeToSessionSendsTheSortedFormAndReadsTheAnswer) {
    // The "extra" member is not part of the expected answer and must not make decoding fail.
    fake.reply("GET", "/sns/jscode2session",
               json({{"session_key", "SESSIONKEY-1"}, {"openid", "o-1"}, {"unionid", "u-1"}, {"extra", {1, 2}}}));
    // The code holds a space and an '&'. It has to arrive as code+1%26x; a bare '&' would end the
    // parameter and start another.
    auto r = wechat::Code2Session("code 1&x");
    ASSERT_TRUE(std::holds_alternative<wechat::WxCode2SessionResp>(r));
    const auto& a = std::get<wechat::WxCode2SessionResp>(r);
    EXPECT_EQ(a.OpenId, "o-1");
    EXPECT_EQ(a.SessionKey, "SESSIONKEY-1");
    EXPECT_EQ(a.UnionId, "u-1");
    // The answer has no errcode, and a missing one reads as 0, which means success.
    EXPECT_EQ(a.ErrCode, 0);
    auto sent = fake.requests("GET", "/sns/jscode2session");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query,
              "appid=wx%2Bapp%2F1&grant_type=authorization_code&js_code=code+1%26x&secret=APPSECRET%3D%2F%3A%40z");
    EXPECT_EQ(sent[0].body, "");

    // An empty code is sent as it is; an error answer and null members decode.
    fake.reply("GET", "/sns/jscode2session", json({{"errcode", 40029}, {"errmsg", "invalid code"}, {"openid", nullptr}}));
    r = wechat::Code2Session("");
    ASSERT_TRUE(std::holds_alternative<wechat::WxCode2SessionResp>(r));
    EXPECT_EQ(std::get<wechat::WxCode2SessionResp>(r).ErrCode, 40029);
    EXPECT_EQ(std::get<wechat::WxCode2SessionResp>(r).ErrMsg, "invalid code");
    EXPECT_EQ(std::get<wechat::WxCode2SessionResp>(r).OpenId, "");
    EXPECT_EQ(fake.requests().back().param("js_code"), "");
}

TEST_F(WechatApi, CodeToSessionFailuresNameTheirStageAndNoSecret) {
    // std::get throws when the variant holds a response instead, so a call that succeeds fails the
    // test even where no ASSERT comes first.
    auto stageOf = [](const auto& r) { return std::get<wechat::CallFailure>(r).stage; };

    // Not JSON; JSON of another shape. The cause never quotes the answer.
    fake.reply("GET", "/sns/jscode2session", {200, "text/html", {}, "<html>SESSIONKEY-9</html>"});
    auto r = wechat::Code2Session("c");
    ASSERT_TRUE(std::holds_alternative<wechat::CallFailure>(r));
    EXPECT_EQ(stageOf(r), wechat::CallStage::Decode);
    EXPECT_FALSE(contains(std::get<wechat::CallFailure>(r).cause, "SESSIONKEY"));
    // JSON that is cut off in the middle of the session key: an error text that quoted its input
    // would leak the key.
    fake.reply("GET", "/sns/jscode2session", {200, "application/json", {}, "{\"session_key\":\"SESSIONKEY-9"});
    r = wechat::Code2Session("c");
    EXPECT_EQ(stageOf(r), wechat::CallStage::Decode);
    EXPECT_FALSE(contains(std::get<wechat::CallFailure>(r).cause, "SESSIONKEY"));
    // All of these are valid JSON with a wrong type or range: a string, a fraction and a number
    // too large for errcode, a number for openid, and an array at the top. 4294967296 is 2^32, so
    // cutting it to 32 bits would give 0 and turn the error into a success.
    for (const char* body : {R"({"errcode":"40029"})", R"({"errcode":1.5})", R"({"errcode":4294967296})",
                             R"({"openid":7})", R"([1])"}) {
        fake.reply("GET", "/sns/jscode2session", {200, "application/json", {}, body});
        r = wechat::Code2Session("c");
        ASSERT_TRUE(std::holds_alternative<wechat::CallFailure>(r)) << body;
        EXPECT_EQ(stageOf(r), wechat::CallStage::Decode) << body;
    }

    // Nobody listening: a transport failure whose text keeps the secret out.
    const test::HeldPort nobody;
    useHost(nobody.url());
    r = wechat::Code2Session("c");
    ASSERT_TRUE(std::holds_alternative<wechat::CallFailure>(r));
    EXPECT_EQ(stageOf(r), wechat::CallStage::Send);
    // The cause still has to name the path that was called, while the query, which carries the
    // secret, must stay out.
    EXPECT_TRUE(contains(std::get<wechat::CallFailure>(r).cause, "/sns/jscode2session"));
    EXPECT_FALSE(contains(std::get<wechat::CallFailure>(r).cause, "APPSECRET"));

    // Headers, then the connection ends before the announced body: the answer cannot be read.
    RawServer broken("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"openid\":");
    useHost(broken.baseUrl());
    r = wechat::Code2Session("c");
    ASSERT_TRUE(std::holds_alternative<wechat::CallFailure>(r));
    // Read, not Decode: a broken connection must stay distinguishable from a complete answer that
    // is not valid JSON.
    EXPECT_EQ(stageOf(r), wechat::CallStage::Read) << std::get<wechat::CallFailure>(r).cause;
    EXPECT_FALSE(contains(std::get<wechat::CallFailure>(r).cause, "APPSECRET"));
}

TEST_F(WechatApiWithRedis, AccessTokenIsCachedForExactlyItsExpiry) {
    // The client's call blocks this thread while the handler answers on another, so both values
    // are atomic. The counter gives each issued token its own number, which shows from which fetch
    // a value came.
    std::atomic<int> issued{0};
    std::atomic<double> expiresIn{7200};
    fake.on("GET", "/cgi-bin/token", [&](const test::RecordedRequest&) {
        return json({{"access_token", "ACCESSTOKEN-" + std::to_string(++issued)}, {"expires_in", expiresIn.load()}});
    });
    auto t = client->GetMiniAccessToken();
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(*t, "ACCESSTOKEN-1");
    // Unlike the sign-in query, this one is neither sorted nor escaped: the '+', '/' and '=' of
    // the credentials must arrive unchanged.
    auto sent = fake.requests("GET", "/cgi-bin/token");
    ASSERT_EQ(sent.size(), 1u);
    // The literal query, values inserted as they stand.
    EXPECT_EQ(sent[0].query, "grant_type=client_credential&appid=wx+app/1&secret=APPSECRET=/:@z");
    EXPECT_EQ(redis->get(kTokenKey).value(), std::optional<std::string>("ACCESSTOKEN-1"));
    // A second may tick over between storing the key and asking, so 7199 is accepted too.
    auto ttl = redis->ttl(kTokenKey).value();
    EXPECT_TRUE(ttl == 7200 || ttl == 7199) << ttl;

    // Present: no call.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client->GetMiniAccessToken().value(), "ACCESSTOKEN-1");
    EXPECT_EQ(fake.requests("GET", "/cgi-bin/token").size(), 1u);

    // Fractions dropped: 1.9 s lives one second. After it, one call per miss.
    ASSERT_TRUE(redis->del({kTokenKey}).ok());
    expiresIn = 1.9;
    EXPECT_EQ(client->GetMiniAccessToken().value(), "ACCESSTOKEN-2");
    // Less than a second may be left by now, which can be reported as 0. Redis itself answers -2
    // for a key that is gone, so the lower bound also shows that the key was stored.
    EXPECT_LE(redis->ttl(kTokenKey).value(), 1);
    EXPECT_GE(redis->ttl(kTokenKey).value(), 0);
    // 1.2 seconds lies between 1 and 1.9: a key kept for the full 1.9 seconds, or rounded up to 2,
    // would still exist.
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(redis->exists(kTokenKey).value());
    expiresIn = 7200;
    EXPECT_EQ(client->GetMiniAccessToken().value(), "ACCESSTOKEN-3");
    EXPECT_EQ(client->GetMiniAccessToken().value(), "ACCESSTOKEN-3");
    // One fetch at the start, one after the delete and one after the expiry; the repeated reads
    // added none.
    EXPECT_EQ(fake.requests("GET", "/cgi-bin/token").size(), 3u);
}

TEST_F(WechatApiWithRedis, AccessTokenFailures) {
    // The stamp has the form "2025/01/02 03:04:05 ", 20 characters with the trailing space; the
    // check of the message text below relies on that width.
    const std::regex dated(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

    // WeChat answers an error: nothing stored, failure.
    fake.reply("GET", "/cgi-bin/token", json({{"errcode", 40013}, {"errmsg", "invalid appid"}}));
    auto t = client->GetMiniAccessToken();
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(contains(t.error().message, "errcode=40013")) << t.error().message;
    EXPECT_FALSE(redis->exists(kTokenKey).value());
    // Either member of another type counts as missing.
    fake.reply("GET", "/cgi-bin/token", json({{"access_token", "ACCESSTOKEN-X"}, {"expires_in", "7200"}}));
    EXPECT_FALSE(client->GetMiniAccessToken().ok());
    fake.reply("GET", "/cgi-bin/token", json({{"access_token", 5}, {"expires_in", 7200}}));
    EXPECT_FALSE(client->GetMiniAccessToken().ok());
    EXPECT_FALSE(redis->exists(kTokenKey).value());

    // Not JSON: one dated line on standard error.
    fake.reply("GET", "/cgi-bin/token", {200, "text/plain", {}, "ACCESSTOKEN-Y oops"});
    // Standard error is captured around the single call, so the text holds that call's output and
    // the count of newlines below means something.
    testing::internal::CaptureStderr();
    t = client->GetMiniAccessToken();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(std::regex_search(err, dated)) << err;
    EXPECT_TRUE(contains(err, "Error unmarshalling JSON: ")) << err;
    // The answer that could not be parsed contains a token, so the line must not quote it.
    EXPECT_FALSE(contains(err, "ACCESSTOKEN"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The returned message is the printed line without its 20-character stamp and its final
    // newline: size - 21 drops both.
    EXPECT_EQ(t.error().message, err.substr(20, err.size() - 21));

    // Transport failure: the line names the call but not the secret.
    const test::HeldPort nobody;
    // The client was made in SetUp and still follows this change, since it takes the host from the
    // config at the time of the call. Nothing was cached by the failures above, so it has to go
    // out for a token.
    useHost(nobody.url());
    testing::internal::CaptureStderr();
    t = client->GetMiniAccessToken();
    err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(std::regex_search(err, dated)) << err;
    EXPECT_TRUE(contains(err, "Error making GET request: ")) << err;
    EXPECT_TRUE(contains(err, "/cgi-bin/token")) << err;
    EXPECT_FALSE(contains(err, "APPSECRET")) << err;

    // Without Redis.
    testing::internal::CaptureStderr();
    // The failure comes from the cache lookup, before WeChat is asked: the message names Redis,
    // not the GET request.
    t = wechat::Client(nullptr).GetMiniAccessToken();
    err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(std::regex_search(err, dated)) << err;
    EXPECT_TRUE(contains(err, "Error getting access token from Redis: ")) << err;
}

TEST_F(WechatApiWithRedis, PhoneNumberCallPostsTheCodeWithTheCachedToken) {
    // Putting a token into the cache directly spares the fetch; the check that no token request
    // was sent depends on it. Its '+', '/' and '=' show that the token goes into the query
    // unescaped.
    ASSERT_TRUE(redis->set(kTokenKey, "ACCESSTOKEN+/=", 60s).ok());
    fake.reply("POST", "/wxa/business/getuserphonenumber",
               json({{"errcode", 0}, {"errmsg", "ok"},
                     {"phone_info", {{"phoneNumber", "13800000001"}, {"purePhoneNumber", "13800000001"}, {"countryCode", "86"}}}}));
    auto a = client->GetUserPhoneNumber("phone code");
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ((*a)["phone_info"]["phoneNumber"], "13800000001");
    auto sent = fake.requests("POST", "/wxa/business/getuserphonenumber");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "access_token=ACCESSTOKEN+/=");
    EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json({{"code", "phone code"}}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(fake.requests("GET", "/cgi-bin/token").empty());

    // Not JSON, then no token to be had: dated lines, no token text.
    fake.reply("POST", "/wxa/business/getuserphonenumber", {200, "text/plain", {}, "nope"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client->GetUserPhoneNumber("c").ok());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "Error unmarshalling JSON: ")) << err;
    // With the key gone the next call must first fetch a token, and the fake now refuses that.
    ASSERT_TRUE(redis->del({kTokenKey}).ok());
    fake.reply("GET", "/cgi-bin/token", json({{"errcode", -1}, {"errmsg", "system error"}}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client->GetUserPhoneNumber("c").ok());
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Error getting access token: )"))) << err;
    // Two calls, not three: when there is no token, no phone request is sent.
    EXPECT_EQ(fake.requests("POST", "/wxa/business/getuserphonenumber").size(), 2u);

    // Transport failure: the token stays out of the text.
    ASSERT_TRUE(redis->set(kTokenKey, "ACCESSTOKEN-Z", 60s).ok());
    const test::HeldPort nobody;
    useHost(nobody.url());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client->GetUserPhoneNumber("c").ok());
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "Error making POST request: ")) << err;
    EXPECT_FALSE(contains(err, "ACCESSTOKEN")) << err;
}

// ---------------------------------------------------------------- the routes, over HTTP

class MiniLogin : public testing::Test {
protected:
    // Runs the whole path: a test calls the server's route, the server asks the fake WeChat, and
    // the fake looks up the code in answers. Tests fill that map while the fake reads it from
    // another thread, so both sides take the mutex.
    void SetUp() override {
        fake.on("GET", "/sns/jscode2session", [this](const test::RecordedRequest& r) {
            std::lock_guard lock(mutex);
            auto it = answers.find(r.param("js_code").value_or(""));
            // A code that no test registered is answered as WeChat answers an invalid one.
            return it == answers.end() ? json({{"errcode", 40029}, {"errmsg", "invalid code"}}) : it->second;
        });
        std::string yaml = wechatYaml(fake.baseUrl());
        // The server gets the same database index as the test's own connection below, so the test
        // can clear the token that the server would use. As this text then contains "redis:",
        // TestServer adds no section of its own.
        if (redisAddr())
            yaml += "redis:\n  name: wechat\n  addr: \"" + std::string(redisAddr()) + "\"\n  db: " +
                    std::to_string(ownRedisDatabase()) + "\n";
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true, .extraYaml = yaml});
        // The server's Redis database, reached on a connection of the test's own.
        if (redisAddr()) redis = connectRedis(ownRedisDatabase());
        if (redis) {
            ASSERT_TRUE(redis->del({kTokenKey}).ok());
        }
        // Capturing starts once the server is up and ends in TearDown, so it covers what the whole
        // test body prints.
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        // Every test of this fixture thus ends with one more check: whatever was printed to
        // standard error must hold no session key, app secret or access token.
        stderrText = testing::internal::GetCapturedStderr();
        server.reset();
        for (const char* secret : {"SESSIONKEY", "APPSECRET", "ACCESSTOKEN"})
            EXPECT_FALSE(contains(stderrText, secret)) << stderrText;
    }

    void answer(const std::string& code, const nlohmann::json& body) {
        std::lock_guard lock(mutex);
        answers[code] = json(body);
    }
    void answerRaw(const std::string& code, test::FakeResponse r) {
        std::lock_guard lock(mutex);
        answers[code] = std::move(r);
    }
    // The code goes into the URL as it stands, so callers can pass percent sequences, broken ones
    // included, and must escape whatever needs it.
    nlohmann::json signIn(const std::string& code) { return server->http.get("/auth/miniLogin?code=" + code).json(); }
    // Without an open id this returns the users of all open ids, which lets tests count the rows
    // in the table.
    std::vector<identity::User> users(const std::string& openId = "") {
        db::Query<identity::User> q(server->database());
        if (!openId.empty()) q.where("mini_open_id = ?", openId);
        return q.unscoped().find().value();
    }
    std::vector<rewards::UserProfile> profiles() {
        return db::Query<rewards::UserProfile>(server->database()).unscoped().find().value();
    }
    std::string logs() const { return readTree(server->dir() / "log"); }

    test::FakeService fake;
    std::mutex mutex;
    std::map<std::string, test::FakeResponse> answers;
    std::unique_ptr<test::TestServer> server;
    std::shared_ptr<clients::RedisClient> redis;
    std::string stderrText;
};

TEST_F(MiniLogin, FirstSignInMakesUserAndProfileAndLaterOnesOnlyRenewTheSessionKey) {
    answer("c1", {{"openid", "o-1"}, {"session_key", "SESSIONKEY-1"}});
    auto first = signIn("c1");
    ASSERT_EQ(first["code"], 200) << first.dump();
    const auto& user = first["data"]["user"];
    const std::string name = user["name"];
    // Sizes are in bytes: the two characters of "花友" take three bytes each in UTF-8, so the random
    // part starts at offset 6 and the name is 12 bytes long.
    ASSERT_EQ(name.size(), std::string("花友").size() + 6) << name;
    EXPECT_EQ(name.substr(0, 6), "花友");
    EXPECT_TRUE(std::regex_match(name.substr(6), std::regex("[0-9a-f-]{6}"))) << name;
    // The member has to be present and null; leaving it out would be a different answer to the
    // mini program.
    ASSERT_TRUE(user.contains("avatar"));
    EXPECT_TRUE(user["avatar"].is_null());
    EXPECT_EQ(user["miniOpenId"], "o-1");
    EXPECT_EQ(user["account"], "");
    EXPECT_FALSE(first["data"]["token"].get<std::string>().empty());
    EXPECT_GT(first["data"]["expiresAt"].get<int64_t>(), 0);
    // The whole answer is searched as text, so a private field is found at any depth.
    const std::string body = first.dump();
    EXPECT_FALSE(contains(body, "sessionKey") || contains(body, "password") || contains(body, "SESSIONKEY")) << body;

    auto sent = fake.requests("GET", "/sns/jscode2session");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query,
              "appid=wx%2Bapp%2F1&grant_type=authorization_code&js_code=c1&secret=APPSECRET%3D%2F%3A%40z");

    auto stored = users();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Id, user["id"]);
    EXPECT_EQ(stored[0].Name, name);
    EXPECT_EQ(stored[0].MiniOpenId, "o-1");
    EXPECT_EQ(stored[0].SessionKey, "SESSIONKEY-1");
    EXPECT_EQ(stored[0].Password, "");
    auto profile = profiles();
    // The profile is tied to the user by id and repeats the open id and the generated name.
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].UserId, stored[0].Id);
    EXPECT_EQ(profile[0].MiniOpenId, "o-1");
    EXPECT_EQ(profile[0].Nickname, name);
    EXPECT_EQ(profile[0].LevelId, "9bc0cd78-070f-11f1-8e90-1a43c43655d1");
    EXPECT_EQ(profile[0].AvatarId, "");
    for (int64_t n : {profile[0].CurrentSunlight, profile[0].TotalSunlight, profile[0].PlantCount, profile[0].CareCount,
                      profile[0].PostCount, profile[0].WaterCount, profile[0].FertilizeCount, profile[0].RepotCount,
                      profile[0].PruneCount, profile[0].PhotoCount})
        EXPECT_EQ(n, 0);

    // Second sign-in: same user; only session_key changes, updated_at included.
    std::this_thread::sleep_for(20ms);
    answer("c2", {{"openid", "o-1"}, {"session_key", "SESSIONKEY-2"}});
    auto second = signIn("c2");
    ASSERT_EQ(second["code"], 200) << second.dump();
    EXPECT_EQ(second["data"]["user"]["id"], user["id"]);
    EXPECT_FALSE(contains(second.dump(), "SESSIONKEY"));
    auto after = users();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].SessionKey, "SESSIONKEY-2");
    EXPECT_EQ(after[0].UpdatedAt, stored[0].UpdatedAt);
    // The session keys differ, as just checked, yet the two texts are equal: recordJson leaves the
    // key out. The comparison therefore covers the remaining fields it writes.
    EXPECT_EQ(db::recordJson(after[0]), db::recordJson(stored[0]));
    EXPECT_EQ(profiles().size(), 1u);

    // A second open id is a second user.
    answer("c3", {{"openid", "o-2"}, {"session_key", "SESSIONKEY-3"}});
    ASSERT_EQ(signIn("c3")["code"], 200);
    EXPECT_EQ(users().size(), 2u);
    EXPECT_EQ(profiles().size(), 2u);

    // The log files are read from the server's directory while it still exists; TearDown removes
    // it with the server.
    const std::string logged = logs();
    for (const char* secret : {"SESSIONKEY", "APPSECRET"}) EXPECT_FALSE(contains(logged, secret)) << secret;
}

TEST_F(MiniLogin, WeChatFailuresAnswerLoginFailedAndCreateNothing) {
    answer("bad", {{"errcode", 40029}, {"errmsg", "invalid code"}});
    auto r = signIn("bad");
    EXPECT_EQ(r["code"], 7);
    EXPECT_EQ(r["msg"], "登录失败");
    EXPECT_TRUE(r["data"].empty()) << r.dump();
    // The caller gets only the general message; the code and text from WeChat go to the log.
    std::string logged = logs();
    EXPECT_TRUE(contains(logged, "微信接口返回错误: errcode=40029, errmsg=invalid code")) << logged;
    EXPECT_TRUE(contains(logged, "登录失败!"));

    // An answer without an errcode but also without an open id: there is nobody to sign in, so it
    // counts as a failure.
    answer("noid", {{"session_key", "SESSIONKEY-4"}});
    EXPECT_EQ(signIn("noid")["msg"], "登录失败");
    EXPECT_TRUE(contains(logs(), "微信接口返回openid为空"));

    // An error page from a gateway fails at decoding, and both the client's entry and the one of
    // the sign-in step must be in the log.
    answerRaw("html", test::FakeResponse{502, "text/html", {}, "<html>bad gateway</html>"});
    EXPECT_EQ(signIn("html")["msg"], "登录失败");
    logged = logs();
    EXPECT_TRUE(contains(logged, "解析微信接口响应失败"));
    EXPECT_TRUE(contains(logged, "解析微信登录接口响应失败: "));
    // 1e999 does not fit a double. The answer must fail as a whole, even though its open id is
    // readable.
    answerRaw("huge", test::FakeResponse{200, "application/json", {}, R"({"openid":"o-h","errcode":1e999})"});
    EXPECT_EQ(signIn("huge")["msg"], "登录失败");

    EXPECT_EQ(signIn("")["msg"], "登录失败");  // an empty code is still sent
    EXPECT_EQ(fake.requests("GET", "/sns/jscode2session").back().param("js_code"), "");

    // Checked after all the failures together: none of them may leave a user or a profile behind.
    EXPECT_TRUE(users().empty());
    EXPECT_TRUE(profiles().empty());
    EXPECT_FALSE(contains(logs(), "SESSIONKEY"));
}

TEST_F(MiniLogin, FailedCreationKeepsNeitherRecord) {
    // Without the profile table the second insert fails: the user must go too.
    ASSERT_TRUE(server->database().exec("DROP TABLE brivanta_user_profile", {}).ok());
    answer("c1", {{"openid", "o-1"}, {"session_key", "SESSIONKEY-1"}});
    auto r = signIn("c1");
    EXPECT_EQ(r["msg"], "登录失败");
    // The user is inserted before the profile, so an empty table shows that both inserts share one
    // transaction that was rolled back.
    EXPECT_TRUE(users().empty());
    const std::string logged = logs();
    EXPECT_TRUE(contains(logged, "创建用户失败")) << logged;
    EXPECT_TRUE(contains(logged, "登录失败: ")) << logged;
    EXPECT_FALSE(contains(logged, "SESSIONKEY"));
}

TEST_F(MiniLogin, PhoneNumberOnlyForTheCallerAndNeverReplaced) {
    if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
    // An address that is set but cannot be reached is a failure, not a reason to skip.
    ASSERT_TRUE(redis) << "the test script's Redis, which the server uses, is unreachable at " << redisAddr();
    fake.reply("GET", "/cgi-bin/token", json({{"access_token", "ACCESSTOKEN-P"}, {"expires_in", 7200}}));
    fake.on("POST", "/wxa/business/getuserphonenumber", [](const test::RecordedRequest& r) {
        // The number is made from the code: "1111" gives 13800001111 and "2222" gives 13800002222,
        // so a stored number tells which code it came from.
        std::string code = nlohmann::json::parse(r.body).value("code", "");
        if (code == "broken") return json({{"errcode", 40001}, {"errmsg", "invalid credential"}});
        return json({{"errcode", 0}, {"errmsg", "ok"},
                     {"phone_info", {{"phoneNumber", "1380000" + code}, {"purePhoneNumber", "1380000" + code},
                                     {"countryCode", "86"}, {"watermark", {{"timestamp", 1}, {"appid", kAppId}}}}}});
    });
    answer("a", {{"openid", "o-a"}, {"session_key", "SESSIONKEY-A"}});
    answer("b", {{"openid", "o-b"}, {"session_key", "SESSIONKEY-B"}});
    auto a = signIn("a");
    auto b = signIn("b");
    ASSERT_EQ(a["code"], 200);
    ASSERT_EQ(b["code"], 200);
    const test::HeaderList asA{{"Authorization", "Bearer " + a["data"]["token"].get<std::string>()}};
    const test::HeaderList asB{{"Authorization", "Bearer " + b["data"]["token"].get<std::string>()}};

    // No token, so the request is refused before WeChat is asked; it is missing from the six calls
    // counted at the end.
    EXPECT_EQ(server->http.get("/auth/getPhone?code=1111&openId=o-a").status, 401);

    // Another user's open id: refused, nothing changes.
    const auto before = users("o-a").at(0);
    auto r = server->http.get("/auth/getPhone?code=1111&openId=o-a", asB).json();
    EXPECT_EQ(r["code"], 7);
    EXPECT_EQ(r["msg"], "登录失败");
    EXPECT_EQ(db::recordJson(users("o-a").at(0)), db::recordJson(before));

    // The caller's own open id: the number is stored, the whole user saved.
    r = server->http.get("/auth/getPhone?code=1111&openId=o-a", asA).json();
    ASSERT_EQ(r["code"], 200) << r.dump();
    EXPECT_EQ(r["data"]["phone"], "13800001111");
    EXPECT_EQ(r["data"]["id"], before.Id);
    EXPECT_FALSE(contains(r.dump(), "sessionKey") || contains(r.dump(), "password") || contains(r.dump(), "SESSIONKEY"));
    auto saved = users("o-a").at(0);
    EXPECT_EQ(saved.Phone, "13800001111");
    EXPECT_EQ(saved.SessionKey, "SESSIONKEY-A");
    // Storing the number saves the whole record and moves updated_at, unlike the sign-in that only
    // renews the session key.
    EXPECT_GT(saved.UpdatedAt, before.UpdatedAt);

    // A stored number stays, whatever number the new code belongs to; WeChat is still asked.
    r = server->http.get("/auth/getPhone?code=2222&openId=o-a", asA).json();
    ASSERT_EQ(r["code"], 200);
    EXPECT_EQ(r["data"]["phone"], "13800001111");
    EXPECT_EQ(users("o-a").at(0).Phone, "13800001111");

    // Unknown and empty open ids; an answer without a number.
    EXPECT_EQ(server->http.get("/auth/getPhone?code=1&openId=nobody", asA).json()["msg"], "登录失败");
    EXPECT_TRUE(contains(logs(), "用户不存在"));
    EXPECT_EQ(server->http.get("/auth/getPhone?code=1", asA).json()["msg"], "登录失败");
    EXPECT_EQ(server->http.get("/auth/getPhone?code=broken&openId=o-b", asB).json()["msg"], "登录失败");
    // User b presented code 1111 for another's open id and then a broken code for its own; neither
    // may leave a number here.
    EXPECT_EQ(users("o-b").at(0).Phone, "");

    // One token fetch for everything; each phone call carries it and the code.
    EXPECT_EQ(fake.requests("GET", "/cgi-bin/token").size(), 1u);
    auto calls = fake.requests("POST", "/wxa/business/getuserphonenumber");
    // The six are the one refused for another's open id, the two that succeeded, the unknown and
    // the empty open id, and the broken code. The number is thus asked for before the open id is
    // judged.
    ASSERT_EQ(calls.size(), 6u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.query, "access_token=ACCESSTOKEN-P");
        EXPECT_EQ(c.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(nlohmann::json::parse(calls[0].body), nlohmann::json({{"code", "1111"}}));

    const std::string logged = logs();
    for (const char* secret : {"SESSIONKEY", "APPSECRET", "ACCESSTOKEN"}) EXPECT_FALSE(contains(logged, secret)) << secret;
}

// ---------------------------------------------------------------- simultaneous first sign-ins

// Codes come percent-decoded from the query: bytes that are not UTF-8 text cannot be a WeChat
// code, so they are refused with the route's message before anything is sent (a JSON body
// cannot even hold them).
TEST_F(MiniLogin, CodesThatAreNotTextAreRefusedWithoutACall) {
    if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
    ASSERT_TRUE(redis) << "the test script's Redis, which the server uses, is unreachable at " << redisAddr();
    fake.reply("GET", "/cgi-bin/token", json({{"access_token", "ACCESSTOKEN-U"}, {"expires_in", 7200}}));
    fake.reply("POST", "/wxa/business/getuserphonenumber", json({{"errcode", 40029}, {"errmsg", "invalid code"}}));
    answer("a", {{"openid", "o-a"}, {"session_key", "SESSIONKEY-A"}});
    auto a = signIn("a");
    ASSERT_EQ(a["code"], 200) << a.dump();
    const test::HeaderList asA{{"Authorization", "Bearer " + a["data"]["token"].get<std::string>()}};
    // Drops the record of the sign-in above, so that the zero below counts only what the bad codes
    // caused.
    fake.clear();

    // The byte ff does not occur in UTF-8, e4 b8 is a three-byte character without its last byte,
    // and c0 af is an overlong form of '/', which UTF-8 forbids.
    for (const char* code : {"%ff", "%ff%fe", "%e4%b8", "x%c0%af"}) {
        auto phone = server->http.get(std::string("/auth/getPhone?openId=o-a&code=") + code, asA);
        EXPECT_EQ(phone.status, 200) << code;
        EXPECT_EQ(phone.json()["msg"], "登录失败") << code;
        // The sign-in route takes a code too and has to refuse the same bytes.
        EXPECT_EQ(signIn(code)["msg"], "登录失败") << code;
    }
    EXPECT_EQ(fake.requests().size(), 0u);

    // A lone or cut-short '%' stays a '%': that is text, and WeChat judges it.
    for (const char* code : {"%", "ab%", "%f"}) {
        auto phone = server->http.get(std::string("/auth/getPhone?openId=o-a&code=") + code, asA);
        EXPECT_EQ(phone.status, 200) << code;
        EXPECT_EQ(phone.json()["msg"], "登录失败") << code;
    }
    // Three requests for three codes: each reached WeChat, and the failure is WeChat's answer
    // rather than a refusal by the route.
    auto sent = fake.requests("POST", "/wxa/business/getuserphonenumber");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(sent[2].body), nlohmann::json({{"code", "%f"}}));
    EXPECT_EQ(users("o-a").at(0).Phone, "");
}

class SimultaneousFirstSignIn : public testing::TestWithParam<std::string> {};

TEST_P(SimultaneousFirstSignIn, TwentyRequestsInTwoProcessesMakeOneUserAndOneProfile) {
    const std::string engine = GetParam();
    // The engine's name selects the database and goes into the config as db-type, so both servers
    // and this test work on the same data.
    test::TestDatabase database(engine);
    if (!database.available()) GTEST_SKIP() << engine << " is not provided by the test script";

    test::FakeService fake(24);
    std::atomic<int> calls{0};
    fake.on("GET", "/sns/jscode2session", [&](const test::RecordedRequest& r) {
        // Everyone gets the answer at about the same time.
        if (++calls <= 20) fake.delay(300ms);
        // The open id is the same for everyone while the session keys differ by code, so each
        // request looks like a first sign-in of one person.
        return json({{"openid", "o-same"}, {"session_key", "SESSIONKEY-" + r.param("js_code").value_or("")}});
    });
    char tmpl[] = "/tmp/brivanta-wechat-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    // The text opens with indented lines that continue the "system:" section, so it has to follow
    // directly after that section's start, as it does where config is put together.
    const std::string yaml = "  db-type: " + engine + "\n  router-prefix: \"\"\n" +
                             "jwt:\n  signing-key: a-signing-key-of-thirty-two-bytes-or-more\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n" +
                             "logger:\n  level: info\n  director: " + (dir / "log").string() + "\n  retention-day: 0\n" +
                             "http:\n  worker-threads: 16\n" + database.configYaml() + wechatYaml(fake.baseUrl());
    // Sized beforehand: each thread writes only its own element, so no lock is needed and the
    // vector is not reallocated meanwhile.
    std::vector<nlohmann::json> answers(20);
    {
        // One after the other, so that table creation does not race.
        const std::string config = "system:\n  addr: 0\n" + yaml;
        test::ServerProcess one({.config = config});
        test::ServerProcess two({.config = config});

        // Each thread counts down and waits, so the requests go out together once the twentieth
        // has arrived.
        std::latch start(20);
        std::vector<std::thread> threads;
        for (int i = 0; i < 20; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Odd numbers go to the first process and even ones to the second, ten each. A
                // lock inside one process could not keep the other from inserting the same open
                // id.
                auto r = (i % 2 ? one : two).http().get("/auth/miniLogin?code=c" + std::to_string(i));
                // A failed request is kept as JSON without a "code". The check below then reads 0
                // instead of 200 and prints the status and error.
                answers[i] = r.status == 200 ? r.json() : nlohmann::json{{"status", r.status}, {"error", r.error}};
            });
        }
        for (auto& t : threads) t.join();
    }
    std::string id;
    for (const auto& a : answers) {
        ASSERT_EQ(a.value("code", 0), 200) << a.dump() << "\n" << readTree(dir);
        // The first answer sets the id that the other nineteen have to match.
        if (id.empty()) id = a["data"]["user"]["id"];
        EXPECT_EQ(a["data"]["user"]["id"], id);
    }
    // The servers ran as processes of their own, so this process has to set the table prefix
    // itself for its queries to find their tables.
    db::setTablePrefix("brivanta_");
    auto stored = db::Query<identity::User>(database.db()).unscoped().where("mini_open_id = ?", "o-same").find();
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    // Equal ids in the answers are not enough: a second row could exist without being returned, so
    // the rows themselves are counted, for users and for profiles.
    EXPECT_EQ(stored->size(), 1u);
    auto profiles = db::Query<rewards::UserProfile>(database.db()).unscoped().where("mini_open_id = ?", "o-same").find();
    ASSERT_TRUE(profiles.ok());
    EXPECT_EQ(profiles->size(), 1u);
    fs::remove_all(dir);
}

// The engine's name becomes the end of the test's name, where googletest allows only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, SimultaneousFirstSignIn, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
