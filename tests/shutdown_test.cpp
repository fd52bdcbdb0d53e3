// The process's orderly stop on SIGTERM or SIGINT, and the immediate one on a second signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "support/fake_service.hpp"
#include "support/redis_databases.hpp"
#include "support/server_process.hpp"
#include "support/test_http.hpp"

using namespace brivanta;
using namespace std::chrono_literals;

namespace {

// A WeChat stand-in whose sign-in answer takes `delay`, so that requests are in flight.
std::unique_ptr<test::FakeService> slowWechat(std::chrono::milliseconds delay) {
    // A handler that sleeps holds its thread for the whole delay, so the service needs at least as
    // many threads as there are requests in flight at once; 32 leaves room above the burst of 16.
    auto wechat = std::make_unique<test::FakeService>(32);
    // The handler is stored inside the service it calls, so it captures a plain pointer. That
    // pointer stays valid when the unique_ptr is moved out to the caller, because the object on
    // the heap does not move.
    auto* w = wechat.get();
    wechat->on("GET", "/sns/jscode2session", [w, delay](const test::RecordedRequest&) {
        w->delay(delay);
        return test::FakeResponse{.body = R"({"errcode":40029,"errmsg":"invalid code"})"};
    });
    return wechat;
}

test::ServerProcessOptions serverUsing(const test::FakeService& wechat) {
    return {.systemYaml = "  shutdown-grace-seconds: 10\n",
            .extraYaml = "service-hosts:\n  wechat: " + wechat.baseUrl() +
                         "\nmini-program:\n  app-id: a\n  app-secret: s\nhttp:\n  outside-call-threads: 16\n"};
}

// Each client runs on its own thread, because launch::async rules out deferred execution; a
// deferred call would send nothing until its future was read. The url is copied into the task, so
// no task refers to the server object.
std::vector<std::future<test::TestResponse>> burst(const test::ServerProcess& server, int clients) {
    std::vector<std::future<test::TestResponse>> answers;
    for (int i = 0; i < clients; ++i)
        answers.push_back(std::async(std::launch::async, [url = server.baseUrl()] {
            test::TestHttp http(url);
            return http.get("/auth/miniLogin?code=c");
        }));
    return answers;
}

}  // namespace

TEST(Shutdown, SigtermDuringABurstAnswersEveryRequestAndExitsZero) {
    for (int sig : {SIGTERM, SIGINT}) {
        auto wechat = slowWechat(700ms);
        test::ServerProcess server(serverUsing(*wechat));
        auto answers = burst(server, 16);
        for (int i = 0; i < 3000 && wechat->requests().size() < 16; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(wechat->requests().size(), 16u);

        server.signal(sig);
        // Collecting the answers comes before waiting for the exit: a request cut off by the
        // shutdown would show up here with a status other than 200 and its error text.
        for (auto& a : answers) {
            auto r = a.get();
            EXPECT_EQ(r.status, 200) << r.error;
        }
        // The limit of 5 s is half the grace, so a process that sat out the full 10 s after its
        // last answer would fail here.
        auto status = server.waitExit(5s);
        ASSERT_TRUE(status) << "still running after the requests were answered";
        // The status is in the form of waitpid, so the exit code means something only when
        // WIFEXITED holds; a process killed by the signal itself fails the first half.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                      << server.output();
        // Stopped: nothing listens any more.
        test::TestHttp late(server.baseUrl());
        // Status 0 stands for a request that got no HTTP answer at all, as opposed to an error
        // status from a live server.
        EXPECT_EQ(late.get("/swagger/doc.json").status, 0);
    }
}

TEST(Shutdown, SecondSignalEndsAtOnce) {
    // Requests that outlast the grace (10 s): only the second signal can end the process sooner.
    auto wechat = slowWechat(60s);
    test::ServerProcess server(serverUsing(*wechat));
    auto answers = burst(server, 2);
    for (int i = 0; i < 3000 && wechat->requests().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(wechat->requests().size(), 2u);

    server.signal(SIGTERM);
    // The sign-ins are held for 60 s, so an exit within 300 ms would mean that the first signal
    // had abandoned them.
    EXPECT_FALSE(server.waitExit(300ms)) << "the first signal waits for requests in flight";
    server.signal(SIGTERM);
    // 300 ms plus 5 s stays well under the 10 s grace, so an exit seen here cannot come from the
    // grace running out.
    auto status = server.waitExit(5s);
    ASSERT_TRUE(status) << "the second signal did not end the process before the grace did";
    // Either a nonzero exit code or death by a signal passes; only a normal exit with code 0 is
    // refused.
    EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    for (auto& a : answers) a.get();
}

// Background work waits no longer than the grace: queued text checks are dropped, their posts
// stay undecided, and the next start checks them.
TEST(Shutdown, QueuedChecksEndWithTheGraceAndTheNextStartChecksTheirPosts) {
    const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!redis) GTEST_SKIP() << "needs the test script's Redis";
    test::FakeService wechat(32);
    std::atomic<bool> stuck{true};
    wechat.reply("GET", "/cgi-bin/token", {.body = R"({"access_token":"TOKEN","expires_in":7200})"});
    wechat.reply("GET", "/sns/jscode2session", {.body = R"({"openid":"open-sweep","session_key":"k"})"});
    wechat.on("POST", "/wxa/msg_sec_check", [&](const test::RecordedRequest&) {
        if (stuck) wechat.delay(60s);  // WeChat hangs: each check takes the outside call's whole limit
        return test::FakeResponse{.body = R"({"errcode":0,"result":{"suggest":"pass","label":100}})"};
    });
    // The process id keeps parallel test runs apart. The directory belongs to the test and not to
    // a server, so the second start finds the database that the first one left.
    const auto data = std::filesystem::temp_directory_path() / ("brivanta-sweep-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    // Both servers get this same text: the second reads the same SQLite file and Redis database,
    // and the unchanged signing key keeps the first server's token usable.
    const std::string config =
        std::string("system:\n  addr: 0\n  db-type: sqlite\n  admin-addr: \"\"\n  shutdown-grace-seconds: 1\n") +
        "jwt:\n  signing-key: process-test-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n" +
        "sqlite:\n  prefix: brivanta_\n  singular: true\n  db-name: sweep\n  host: " + data.string() +
        "\n  log-mode: silent\n" + test::redisSection(test::RedisDb::ShutdownSweep) +
        "mini-program:\n  app-id: a\n  app-secret: s\nservice-hosts:\n  wechat: " + wechat.baseUrl() + "\n";
    constexpr int kPosts = 40;
    // Declared outside the block because the second server is queried with it after the first one
    // is gone.
    std::string token;
    {
        test::ServerProcess server({.config = config});
        const auto login = server.http().get("/auth/miniLogin?code=c").json();
        ASSERT_EQ(login.value("code", 0), 200) << login.dump();
        token = login["data"]["token"];
        for (int i = 0; i < kPosts; ++i) {
            const auto r = server.http().postJson("/post/publish", {{"title", "t"}, {"content", std::to_string(i)}},
                                                  {{"Authorization", "Bearer " + token}});
            ASSERT_EQ(r.json()["msg"], "发布成功") << r.body;
        }
        for (int i = 0; i < 500 && wechat.requests("POST", "/wxa/msg_sec_check").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(wechat.requests("POST", "/wxa/msg_sec_check").empty());

        server.signal(SIGTERM);
        // Running the whole queue would take minutes: the bound is generous, the grace is 1 s.
        auto status = server.waitExit(30s);
        ASSERT_TRUE(status) << "still running long after the grace\n" << server.output();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        // Fewer than 40 calls means that some posts never had their check sent before the exit.
        EXPECT_LT(wechat.requests("POST", "/wxa/msg_sec_check").size(), size_t(kPosts)) << "the queue ran on";
    }

    // The order matters: checks must answer at once before the second server starts, and the
    // record is emptied so that the count at the end covers only that server's calls.
    stuck = false;
    wechat.clear();
    test::ServerProcess again({.config = config});
    // Counts the posts whose hasReviewed is not 1. A total other than 40 gives -1, so an
    // incomplete answer is never taken for 0: with 40 posts and 3 unreviewed it returns 3, with a
    // total of 39 it returns -1. The page size of 100 fits all posts on one page.
    auto undecided = [&] {
        const auto page = again.http()
                              .postJson("/post/myPost", {{"current", 1}, {"pageSize", 100}},
                                        {{"Authorization", "Bearer " + token}})
                              .json();
        int n = 0;
        for (const auto& p : page["data"]["list"]) n += p["hasReviewed"] == 1 ? 0 : 1;
        return page["data"]["total"] == kPosts ? n : -1;
    };
    for (int i = 0; i < 1000 && undecided() != 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(undecided(), 0);
    // A call after the clear shows that the second start did checks itself, and that the posts
    // were not all decided before it.
    EXPECT_GE(wechat.requests("POST", "/wxa/msg_sec_check").size(), 1u);
    // The error_code overload does not throw, so a failed cleanup cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
