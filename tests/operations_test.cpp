// The listener for the people who run the server: liveness, readiness that follows the
// database and Redis down and up, and metrics that a Prometheus parser reads and whose
// counters move by exactly the requests sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "app/readiness.hpp"
#include "clients/redis_client.hpp"
#include "support/redis_process.hpp"
#include "support/tcp_gate.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

// The admin listener on a port it picks itself, and the address it got.
constexpr const char* kAnyAdminPort = "127.0.0.1:0";
// The listener is configured with port 0, so the real port is known only once the server is
// running and has to be asked for.
std::string adminUrl(const test::TestServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.adminPort());
}

// Null when the variable is not set; tests that need the shared Redis skip themselves on that.
const char* testRedis() { return std::getenv("BRIVANTA_TEST_REDIS_ADDR"); }

// Polls readiness until it answers `status`; the answer then.
test::TestResponse awaitReadiness(test::TestHttp& admin, long status) {
    // Tries 600 times with 100 ms between, about a minute plus the requests' own time. When the
    // status never arrives the last answer is returned as it is, so callers must check it.
    test::TestResponse last;
    for (int i = 0; i < 600; ++i) {
        last = admin.get("/readyz");
        if (last.status == status) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

// Every sample of a metrics page as the Prometheus client's own parser reads it, keyed
// "name{label=value,...}" with the labels sorted; the parser throws on a malformed page.
std::map<std::string, double> parseMetrics(const std::string& page) {
    const std::string file = testing::TempDir() + "metrics.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(file) << page;
    // The script sits in single quotes for the shell, so it must not contain one itself. Standard
    // error is merged in so that a Python traceback ends up in the failure message.
    const std::string command = "/usr/bin/python3 -c '"
                                "import sys\n"
                                "from prometheus_client.parser import text_string_to_metric_families as parse\n"
                                "for family in parse(open(sys.argv[1]).read()):\n"
                                "    for s in family.samples:\n"
                                "        labels = \",\".join(k + \"=\" + v for k, v in sorted(s.labels.items()))\n"
                                "        print(s.name + \"{\" + labels + \"}\", repr(float(s.value)))\n"
                                "' " + file + " 2>&1";
    std::map<std::string, double> samples;
    FILE* out = popen(command.c_str(), "r");
    char line[4096];
    std::string all;
    while (out && std::fgets(line, sizeof line, out)) {
        all += line;
        std::string text(line);
        // Label values may contain spaces, but the number never does, so the last space is the one
        // that divides them: "name{a=b c} 7.0" gives the key "name{a=b c}" and 7.
        auto space = text.rfind(' ');
        if (space == std::string::npos) continue;
        // Traceback lines have spaces too but no number at the end. They are passed over here and
        // remain in the collected text.
        try {
            samples[text.substr(0, space)] = std::stod(text.substr(space + 1));
        } catch (const std::exception&) {
        }
    }
    // A page the parser rejects makes Python exit with a non-zero status, and a failed popen
    // counts as -1. The samples read so far are returned in either case.
    EXPECT_EQ(out ? pclose(out) : -1, 0) << all;
    return samples;
}

// Checks the separation both ways: a public route is unknown on the admin port, and the three
// admin paths are unknown on the public one.
TEST(Operations, ProbesAndMetricsAnswerOnTheAdminPortOnly) {
    if (!testRedis()) GTEST_SKIP() << "the test script provides Redis";
    test::TestServer server({.sqlite = true, .adminAddr = kAnyAdminPort});
    test::TestHttp admin(adminUrl(server));

    auto health = admin.get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");
    auto ready = admin.get("/readyz");
    EXPECT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(ready.json(), json({{"status", "ready"}}));
    EXPECT_EQ(admin.get("/metrics").status, 200);
    EXPECT_EQ(admin.get("/auth/captcha").status, 404);  // the public routes stay on the public port
    for (const char* path : {"/healthz", "/readyz", "/metrics"}) EXPECT_EQ(server.http.get(path).status, 404) << path;
}

// Compares two readings and not absolute counts, because the totals already include the requests
// sent before the first reading.
TEST(Operations, MetricsParseAndCountExactlyTheRequestsSent) {
    test::TestServer server({.sqlite = true, .adminAddr = kAnyAdminPort});
    test::TestHttp admin(adminUrl(server));
    const std::string login = "route=/auth/login";
    // Keys must match what parseMetrics builds, with labels in alphabetical order: method, route,
    // status.
    const std::string requests = "brivanta_http_requests_total{method=POST," + login + ",status=200}";
    const std::string failures = "brivanta_http_failure_answers_total{method=POST," + login + "}";
    const std::string durations = "brivanta_http_request_duration_seconds_count{method=POST," + login + "}";
    // Paths that match no route share one series with fixed labels, so the three different paths
    // below add 3 to the same counter and create no series of their own.
    const std::string unmatched = "brivanta_http_requests_total{method=any,route=unmatched,status=404}";

    // The body is cut-off JSON. The refusal travels in the answer's body while the HTTP status
    // stays 200, which is why the same request counts both under status=200 and as a failure
    // answer.
    server.http.post("/auth/login", "{");  // every series exists before the first reading
    server.http.get("/no/such/path");
    auto before = parseMetrics(admin.get("/metrics").body);
    for (int i = 0; i < 7; ++i) server.http.post("/auth/login", "{");  // refused: code 7
    for (int i = 0; i < 3; ++i) server.http.get("/no/such/path/" + std::to_string(i));
    const auto page = admin.get("/metrics");
    EXPECT_NE(page.header("Content-Type").value_or("").find("text/plain; version=0.0.4"), std::string::npos);
    auto after = parseMetrics(page.body);

    // operator[] yields 0 for a missing key, so a misspelt series gives 0 - 0 and fails against
    // the expected 7.
    EXPECT_EQ(after[requests] - before[requests], 7);
    EXPECT_EQ(after[failures] - before[failures], 7);
    EXPECT_EQ(after[durations] - before[durations], 7);
    EXPECT_EQ(after[unmatched] - before[unmatched], 3);
    // These are checked for presence only. count() is used because operator[] would insert the
    // name being looked for.
    for (const char* name : {"brivanta_http_requests_in_flight{}", "brivanta_db_connections{state=idle}",
                             "brivanta_db_statement_errors_total{}", "brivanta_redis_errors_total{}",
                             "brivanta_outside_calls_total{outcome=ok,service=wechat}",
                             "brivanta_background_tasks{state=queued}", "brivanta_reminder_users_total{outcome=failed}",
                             "process_open_fds{}"})
        EXPECT_TRUE(after.count(name)) << name;
    EXPECT_GT(after["process_resident_memory_bytes{}"], 1e6);
    // The value is Unix time in seconds; a time counted from boot would lie far below this bound.
    EXPECT_GT(after["process_start_time_seconds{}"], 1.7e9);
}

// Uses a Redis process of its own, since stopping the shared one would disturb other tests. The
// database is SQLite, so Redis is the only dependency that goes down.
TEST(Operations, ReadinessFollowsRedisDownAndBackWithoutARestart) {
    if (!test::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
    test::RedisProcess redis;
    test::TestServer server(
        {.sqlite = true, .adminAddr = kAnyAdminPort, .extraYaml = "redis:\n  addr: \"" + redis.addr() + "\"\n"});
    test::TestHttp admin(adminUrl(server));
    EXPECT_EQ(awaitReadiness(admin, 200).status, 200);

    redis.stop();
    auto down = awaitReadiness(admin, 503);
    ASSERT_EQ(down.status, 503);
    // The whole body is compared, so a database wrongly listed beside Redis would also fail.
    EXPECT_EQ(down.json(), json({{"status", "unavailable"}, {"failed", {"redis"}}}));
    EXPECT_EQ(admin.get("/healthz").status, 200);  // alive all the same

    // The running server keeps the address it was configured with, so readiness returns only if
    // Redis comes back at that same address.
    redis.start();
    EXPECT_EQ(awaitReadiness(admin, 200).status, 200);
}

class DatabaseReadiness : public testing::TestWithParam<std::string> {};

// The engine name doubles as the test's suffix, so it may hold only characters that GoogleTest
// accepts in test names.
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseReadiness, testing::Values("pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

TEST_P(DatabaseReadiness, FollowsTheDatabaseDownAndBackWithoutARestart) {
    test::TestDatabase database(GetParam());
    if (!database.available() || !testRedis()) GTEST_SKIP() << GetParam() << " and Redis come from the test script";
    const std::string realPort = GetParam() == "pgsql" ? std::getenv("BRIVANTA_TEST_PG_PORT")
                                                       : std::getenv("BRIVANTA_TEST_MYSQL_PORT");
    // The server connects through this gate, so shutting it cuts the connection while the real
    // database engine keeps running for other tests.
    test::TcpGate gate(std::stoi(realPort));
    std::string yaml = database.configYaml();
    const std::string quoted = "port: \"" + realPort + "\"";
    // Without this check a changed config layout would send npos to replace(), which throws, or
    // would leave the server talking to the real port.
    ASSERT_NE(yaml.find(quoted), std::string::npos) << yaml;
    yaml.replace(yaml.find(quoted), quoted.size(), "port: \"" + std::to_string(gate.port()) + "\"");
    // Declared after the database and the gate, so it is destroyed before them and never outlives
    // what it connects to.
    test::TestServer server({.dbType = GetParam(), .adminAddr = kAnyAdminPort, .extraYaml = yaml});
    test::TestHttp admin(adminUrl(server));
    EXPECT_EQ(awaitReadiness(admin, 200).status, 200);

    gate.shut();
    auto down = awaitReadiness(admin, 503);
    ASSERT_EQ(down.status, 503);
    EXPECT_EQ(down.json(), json({{"status", "unavailable"}, {"failed", {"database"}}}));

    gate.open();
    EXPECT_EQ(awaitReadiness(admin, 200).status, 200);
}

TEST(Operations, ADrainingServerIsNotReadyWithoutAskingAnyone) {
    test::TestDatabase database("sqlite");
    // Creating the client succeeds with nobody listening, so the missing Redis shows up only when
    // readiness is checked.
    auto redis = clients::RedisClient::connectSingle("127.0.0.1:1", "", 0).value();  // nothing listens
    app::Readiness readiness(database.handle(), redis);
    auto verdict = readiness.check();
    EXPECT_FALSE(verdict.ready);
    // SQLite answers, so Redis alone is named.
    EXPECT_EQ(verdict.failed, std::vector<std::string>{"redis"});
    readiness.drain();
    verdict = readiness.check();
    EXPECT_FALSE(verdict.ready);
    // Redis is still unreachable but no longer listed: once draining, the verdict is given without
    // consulting the dependencies.
    EXPECT_EQ(verdict.failed, std::vector<std::string>{"shutdown"});
}

}  // namespace
