// Request ids and the access log: every answer names its request, a trusted proxy's id is
// taken and anyone else's replaced, and the application, SQL and access logs of one request,
// and the background work it queued, carry the same id.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <variant>

#include "core/access_log.hpp"
#include "core/background_tasks.hpp"
#include "core/current_config.hpp"
#include "core/internal/entry_encoder.hpp"
#include "core/logger.hpp"
#include "core/request_id.hpp"
#include "core/uniqueid.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "support/fake_service.hpp"
#include "support/redis_databases.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Only the presence of the variable counts, so one set to an empty string still lets the Redis
// tests run.
bool haveRedis() { return std::getenv("BRIVANTA_TEST_REDIS_ADDR") != nullptr; }

// Limits off, the loopback peer a trusted proxy; sign-in limited as given.
std::string limitsTrustingLoopback(const std::string& signIn = "{per-minute: 0}") {
    // signIn is pasted in as a YAML flow mapping, so it must carry its own braces. The default of
    // {per-minute: 0} switches sign-in limiting off like the other limits.
    return "limits:\n  trusted-proxies: [127.0.0.1, \"::1\"]\n  sign-in: " + signIn +
           "\n  lookups: {per-minute: 0}\n  writes: {per-minute: 0}\n  paid-calls: {per-minute: 0}\n"
           "  reads: {per-minute: 0}\n  classify-per-day: 0\n  failed-sign-ins: 0\n";
}

// An address of the documentation range that no earlier run has counted in Redis.
std::string someAddress() {
    // The clock sets the starting point once per process and each call moves on by one. The
    // remainder plus 1000 lies between 1000 and 9999, so it is always four decimal digits and
    // therefore a valid hexadecimal group: a counter of 12345 gives 4345.
    static unsigned n = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    ++n;
    return "2001:db8:" + std::to_string(n % 9000 + 1000) + ":" + std::to_string(std::rand() % 9000 + 1000) + "::7";
}

// A missing header becomes the empty string, which acceptableRequestId refuses, so an answer
// without an id fails the checks instead of slipping through.
std::string idOf(const test::TestResponse& r) { return r.header("X-Request-Id").value_or(""); }

// Every line of the files named `file` in the day folders of the log directory.
std::vector<std::string> logLines(const fs::path& logDir, const std::string& file) {
    std::vector<std::string> lines;
    std::error_code ec;
    // With the error code passed in, a log directory that does not exist yet yields an empty
    // result instead of an exception. Folders come in no particular order, so callers must not
    // rely on lines being sorted by day.
    for (const auto& day : fs::directory_iterator(logDir, ec)) {
        // A day folder without this file gives a stream that fails at once, and the loop below
        // adds nothing for it.
        std::ifstream in(day.path() / file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// The lines of `file` that name the request `id` and hold `text`.
std::vector<std::string> linesOf(const test::TestServer& server, const std::string& file, const std::string& id,
                                 const std::string& text) {
    std::vector<std::string> found;
    for (auto& line : logLines(server.dir() / "log", file))
        if (line.find("\"requestId\": \"" + id + "\"") != std::string::npos && line.find(text) != std::string::npos)
            found.push_back(std::move(line));
    return found;
}

// The request's access-log line, once the writer has put it in the file.
std::optional<json> accessEntryOf(const test::TestServer& server, const std::string& id) {
    // The access line may reach the file after the client already has its answer, so this polls:
    // 3000 rounds with 10 ms of sleep each, at least 30 seconds before giving up with nullopt.
    for (int i = 0; i < 3000; ++i) {
        for (const auto& line : logLines(server.dir() / "log", "access.log")) {
            json entry = json::parse(line);
            if (entry["requestId"] == id) return entry;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// The entries written while it is installed: message and requestId.
class IdRecorder final : public log::Logger {
public:
    // Every level is let through, so no entry is missing from the record because of its severity.
    bool enabled(log::Level) const override { return true; }
    void write(log::Level, std::string_view message, const std::vector<log::Field>& fields,
               const std::source_location&) override {
        std::string id;
        // Without a requestId field the id stays empty. Tests can thus tell an entry logged
        // outside a request, "", from one never logged, "(no entry)". The field must hold a
        // string, as std::get throws on any other alternative.
        for (const auto& f : fields)
            if (f.key == "requestId") id = std::get<std::string>(f.value);
        // Entries arrive from the test's thread and from the background worker alike, so the map
        // is touched only under the lock.
        std::lock_guard lock(mutex_);
        // A later entry with the same message overwrites the earlier one, so each message in a
        // test has to be distinct.
        ids_[std::string(message)] = id;
    }
    std::string idOf(const std::string& message) const {
        std::lock_guard lock(mutex_);
        auto it = ids_.find(message);
        return it == ids_.end() ? "(no entry)" : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> ids_;
};

// Builds the instant from local wall-clock parts, because log folders follow the local day. tm
// counts years from 1900 and months from 0, so 2020, 1, 1 becomes 120, 0, 1.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out for itself whether daylight saving time applies on
    // that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

TEST(RequestIds, FreshIdsAreShortUniqueAndSafeAndSentOnesAreChecked) {
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string id = core::newRequestId();
        EXPECT_EQ(id.size(), 11u) << id;
        EXPECT_TRUE(core::acceptableRequestId(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 10000u);

    struct Case {
        std::string id;
        bool acceptable;
    };
    // The cases pin both ends of the length range: 1 and 128 characters pass, 0 and 129 fail. The
    // NUL case gives its length of 8 explicitly, since a string built from the bare literal would
    // stop at the NUL and become the acceptable "nul".
    const std::vector<Case> cases{
        {"3f2b8c1e-9d4a-4c5e-8f7a-1b2c3d4e5f60", true},
        {"Root=1-5759e988-bd862e3fe1be46a994272793", true},
        {"a", true},
        {std::string(128, 'x'), true},
        {"", false},
        {std::string(129, 'x'), false},
        {"two words", false},
        {"line\nfeed", false},
        {"quote\"d", false},
        {"semi;colon", false},
        {"植物", false},
        {std::string("nul\0byte", 8), false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::acceptableRequestId(c.id), c.acceptable) << c.id;
}

TEST(RequestIds, BackgroundTasksRunUnderTheIdOfTheRequestThatQueuedThem) {
    auto recorder = std::make_shared<IdRecorder>();
    // The logger is global to the process, so the one in place is kept and put back before the
    // expectations run.
    auto previous = log::current();
    log::install(recorder);
    {
        core::BackgroundTasks tasks(1);  // one thread: the second task runs where the first ran
        {
            // The scope may already have closed when the worker picks the task up, so the id has
            // to be taken when the task is queued, not when it runs.
            core::RequestIdScope request("req-queued-1");
            log::info("on the request's thread");
            tasks.run("checked", [] { log::info("in the request's task"); });
        }
        // Queued after the scope has closed and run on the same worker thread, so an empty id here
        // shows that the first task's id did not stay behind on that thread.
        tasks.run("swept", [] { log::info("in a task no request queued"); });
        log::info("outside any request");
        // The expectations need both tasks to have logged, and the recorder must still be
        // installed while they do, so the stop comes before the old logger returns.
        tasks.stop();
    }
    log::install(previous);
    EXPECT_EQ(recorder->idOf("on the request's thread"), "req-queued-1");
    EXPECT_EQ(recorder->idOf("in the request's task"), "req-queued-1");
    EXPECT_EQ(recorder->idOf("in a task no request queued"), "");
    EXPECT_EQ(recorder->idOf("outside any request"), "");
}

TEST(AccessLog, LinesCarryEveryFieldAndLandInTheFolderOfTheirOwnDay) {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brivanta-access-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    // 23:59:59.900 on 1 January; the second entry, 200 ms later, falls at 00:00:00.100 on 2
    // January. Two entries from one log thus belong to different day folders.
    const auto beforeMidnight = localTime(2020, 1, 1, 23, 59, 59) + 900ms;
    static const std::string route = "/api/plant/completeTask";
    {
        core::AccessLog accessLog(dir, 0);
        accessLog.add({.time = beforeMidnight, .method = "POST", .route = route, .status = 200, .envelopeCode = 7,
                 .seconds = 0.0125, .bytes = 57, .userId = "user-1", .requestId = "id-a",
                 .client = *core::parseIp("203.0.113.9")});
        // Route, envelope code and user id are left at their defaults, which must come out as JSON
        // null below.
        accessLog.add({.time = beforeMidnight + 200ms, .method = "GET", .status = 404, .seconds = 0.0001,
                 .bytes = 18, .requestId = "id-b", .client = *core::parseIp("2001:db8::1")});
        // The files are read straight away without polling, so the entries have to be written out
        // first.
        accessLog.flush();
        const auto before = logLines(dir, "access.log");  // both day folders
        ASSERT_EQ(before.size(), 2u);
        std::ifstream first(dir / "2020-01-01" / "access.log"), second(dir / "2020-01-02" / "access.log");
        std::string a, b;
        ASSERT_TRUE(std::getline(first, a));
        ASSERT_TRUE(std::getline(second, b));
        // Keys in this order, the time local with its offset.
        const json entry = json::parse(a);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test. The offset after the milliseconds depends on the machine's time zone and is
        // left out.
        EXPECT_EQ(a.rfind(R"({"time":"2020-01-01T23:59:59.900)", 0), 0u) << a;
        // Compared as raw text because parsing would lose the key order and the fixed six
        // decimals: 0.0125 seconds must be written as 0.012500.
        EXPECT_NE(a.find(R"("method":"POST","route":"/api/plant/completeTask","status":200,"code":7,"duration":0.012500,)"
                         R"("bytes":57,"userId":"user-1","requestId":"id-a","client":"203.0.113.9"})"),
                  std::string::npos)
            << a;
        EXPECT_EQ(b.rfind(R"({"time":"2020-01-02T00:00:00.100)", 0), 0u) << b;
        const json noRoute = json::parse(b);
        EXPECT_TRUE(noRoute["route"].is_null());
        EXPECT_TRUE(noRoute["code"].is_null());
        EXPECT_TRUE(noRoute["userId"].is_null());
        EXPECT_EQ(noRoute["client"], "2001:db8::1");
        EXPECT_EQ(entry["requestId"], "id-a");
    }
    // The inner block has already destroyed the access log, so nothing still writes to the
    // directory when it is removed.
    fs::remove_all(dir);
}

class RequestLogs : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so no server is started
        // without Redis.
        if (!haveRedis()) GTEST_SKIP() << "needs the test script's Redis";
    }
};

TEST_F(RequestLogs, AnswersAndRefusalsNameTheirRequestAndOnlyATrustedProxyChoosesTheId) {
    // A burst of 1 lets the first sign-in request from an address through and refuses the next
    // one.
    test::TestServer server({.extraYaml = limitsTrustingLoopback("{per-minute: 1, burst: 1}")});
    const std::string uid = uniqueid::GenerateId();
    // Shared by the first two cases on purpose: the first uses up the allowance and the second
    // gets 429. The third case takes an address of its own and so is not limited.
    const std::string limited = someAddress();
    struct Case {
        std::string name, method, path;
        test::HeaderList headers;
        long status;
        std::string sentId;  // empty: a fresh one is expected
    };
    // Order matters here, as the limited case depends on the one before it.
    const std::vector<Case> cases{
        {"public route", "GET", "/auth/captcha", {{"X-Forwarded-For", limited}}, 200, ""},
        {"limited", "GET", "/auth/captcha", {{"X-Forwarded-For", limited}}, 429, ""},
        {"proxy's id", "GET", "/auth/captcha", {{"X-Forwarded-For", someAddress()}, {"X-Request-Id", "edge-7f3a.1"}}, 200,
         "edge-7f3a.1"},
        {"no token", "GET", "/user/info", {}, 401, ""},
        {"not a console account", "POST", "/user/getUserList", test::tokenFor(uid), 403, ""},
        {"no route", "GET", "/no/such", {{"X-Request-Id", "edge-404"}}, 404, "edge-404"},
    };
    std::set<std::string> fresh;
    for (const auto& c : cases) {
        const auto r = server.http.request(c.method, c.path, "", c.headers);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.sentId.empty()) {
            EXPECT_TRUE(core::acceptableRequestId(idOf(r))) << c.name << ": " << idOf(r);
            fresh.insert(idOf(r));
        } else {
            EXPECT_EQ(idOf(r), c.sentId) << c.name;
        }
    }
    // Four cases send no id: the public route, the limited one, the one without a token and the
    // refused account. A set smaller than four would mean that two answers shared an id.
    EXPECT_EQ(fresh.size(), 4u) << "each request its own id";

    // An id that is not a sane token is replaced, even from a trusted proxy.
    for (const std::string& bad : std::vector<std::string>{"two words", std::string(129, 'x'), "<script>", "植物"}) {
        const auto r = server.http.get("/no/such", {{"X-Request-Id", bad}});
        EXPECT_EQ(r.status, 404) << bad << ": " << r.error;
        EXPECT_NE(idOf(r), bad);
        EXPECT_TRUE(core::acceptableRequestId(idOf(r)));
    }
    // From a peer that is no trusted proxy, any id is replaced.
    const auto trusting = core::config();
    // The server keeps using the current configuration, so a copy is changed and swapped in, and
    // the shared object itself stays untouched.
    auto untrusting = std::make_shared<config::Config>(*trusting);
    untrusting->limits.trustedProxies.clear();
    core::setConfig(untrusting);
    const auto r = server.http.get("/no/such", {{"X-Request-Id", "edge-7f3a.1"}});
    // Put back before the checks, so the rest of the process sees the trusting configuration again
    // whatever they find.
    core::setConfig(trusting);
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(idOf(r), "edge-7f3a.1");
    EXPECT_TRUE(core::acceptableRequestId(idOf(r)));
}

TEST_F(RequestLogs, OneRequestsIdIsInItsApplicationSqlAndAccessLogLines) {
    test::TestServer server({.sqlite = true,
                             .extraYaml = limitsTrustingLoopback(),
                             .accessLog = true,
                             .sqlLog = true});
    const std::string uid = uniqueid::GenerateId();
    auto headers = test::tokenFor(uid);
    headers.emplace_back("X-Forwarded-For", "203.0.113.9");
    // The capture spans just the request and ends before the first assertion, so that failure
    // messages still reach the real output.
    testing::internal::CaptureStdout();
    const auto r = server.http.postJson("/plant/completeTask", {{"taskId", "no-such-task"}}, headers);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The failure is reported in the body's envelope while the HTTP status stays 200, hence status
    // 200 beside code 7 in the access line below.
    ASSERT_EQ(r.json()["msg"], "完成任务失败") << r.body;
    const std::string id = idOf(r);
    ASSERT_TRUE(core::acceptableRequestId(id)) << id;

    // The handler's failure and the statements that led to it, in the application log; the
    // statements also on standard output.
    EXPECT_EQ(linesOf(server, "error.log", id, "完成任务失败").size(), 1u);
    EXPECT_FALSE(linesOf(server, "info.log", id, "brivanta_care_task").empty());
    EXPECT_NE(printed.find("[request:" + id + "]"), std::string::npos) << printed;

    const auto entry = accessEntryOf(server, id);
    ASSERT_TRUE(entry.has_value()) << "no access-log line for " << id;
    EXPECT_EQ((*entry)["method"], "POST");
    EXPECT_EQ((*entry)["route"], "/plant/completeTask");
    EXPECT_EQ((*entry)["status"], 200);
    EXPECT_EQ((*entry)["code"], 7);
    EXPECT_GT((*entry)["duration"].get<double>(), 0.0);
    // Counts the body alone, without the headers.
    EXPECT_EQ((*entry)["bytes"], r.body.size());
    EXPECT_EQ((*entry)["userId"], uid);
    EXPECT_EQ((*entry)["client"], "203.0.113.9");  // named by the trusted proxy
    const std::string today = log::internal::formatLocalDate(std::chrono::system_clock::now());
    // The first 11 characters are the date and its separator, as in "2020-01-01T".
    EXPECT_EQ((*entry)["time"].get<std::string>().substr(0, 11), today + "T");

    // No route: neither the raw path nor a user, and no envelope.
    const auto missing = server.http.get("/no/such/7?x=1");
    const auto unrouted = accessEntryOf(server, idOf(missing));
    ASSERT_TRUE(unrouted.has_value());
    EXPECT_EQ((*unrouted)["status"], 404);
    EXPECT_TRUE((*unrouted)["route"].is_null());
    EXPECT_TRUE((*unrouted)["code"].is_null());
    EXPECT_TRUE((*unrouted)["userId"].is_null());
}

TEST_F(RequestLogs, TheBackgroundCheckOfAPostLogsUnderThePublicationsId) {
    test::FakeService wechat;
    // The fake service answers both outside calls of the check: first the access token, then the
    // verdict. That verdict has errcode 0, a call that succeeded, but suggests "risky", which is
    // what produces the warning looked for below.
    wechat.reply("GET", "/cgi-bin/token",
                 {200, "application/json", {}, json{{"access_token", "TOKEN"}, {"expires_in", 7200}}.dump()});
    wechat.reply("POST", "/wxa/msg_sec_check",
                 {200, "application/json", {},
                  json{{"errcode", 0}, {"result", {{"suggest", "risky"}, {"label", 20001}}}}.dump()});
    // Declared after the fake service, whose address it needs, and therefore destroyed before it,
    // so the fake outlives any call the server makes.
    test::TestServer server({.sqlite = true,
                             .adminAddr = "127.0.0.1:0",  // its metrics tell when the check has run
                             .extraYaml = test::redisSection(test::RedisDb::RequestIds) +
                                          "mini-program:\n  app-id: wx-app\n  app-secret: s\n"
                                          "service-hosts:\n  wechat: \"" + wechat.baseUrl() + "\"\n",
                             .accessLog = true});
    identity::User user;
    user.Name = "u";
    user.MiniOpenId = "open-ids";
    // The user is stored before publishing, so the token sent with the post names an account that
    // exists.
    ASSERT_TRUE(db::create(server.database(), user).ok());

    const auto r = server.http.postJson("/post/publish", {{"title", "t"}, {"content", "正文"}}, test::tokenFor(user.Id));
    ASSERT_EQ(r.json()["msg"], "发布成功") << r.body;
    // linesOf reads the files once and does not poll, so the queued check has to be finished
    // before warn.log is searched.
    ASSERT_TRUE(server.awaitBackgroundIdle());
    // The outside call's verdict, logged by the task that the publication queued.
    EXPECT_EQ(linesOf(server, "warn.log", idOf(r), "MsgSecCheck risky content").size(), 1u);
    EXPECT_TRUE(accessEntryOf(server, idOf(r)).has_value());
}
