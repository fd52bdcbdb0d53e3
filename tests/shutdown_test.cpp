// The process's orderly stop on SIGTERM or SIGINT, and the immediate one on a second signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/fake_service.hpp"
#include "support/server_process.hpp"
#include "support/test_http.hpp"

using namespace brivanta;
using namespace std::chrono_literals;

namespace {

// A WeChat stand-in whose sign-in answer takes `delay`, so that requests are in flight.
std::unique_ptr<test::FakeService> slowWechat(std::chrono::milliseconds delay) {
    auto wechat = std::make_unique<test::FakeService>(32);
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
        for (auto& a : answers) {
            auto r = a.get();
            EXPECT_EQ(r.status, 200) << r.error;
        }
        auto status = server.waitExit(5s);
        ASSERT_TRUE(status) << "still running after the requests were answered";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                      << server.output();
        // Stopped: nothing listens any more.
        test::TestHttp late(server.baseUrl());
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
    EXPECT_FALSE(server.waitExit(300ms)) << "the first signal waits for requests in flight";
    server.signal(SIGTERM);
    auto status = server.waitExit(5s);
    ASSERT_TRUE(status) << "the second signal did not end the process before the grace did";
    EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    for (auto& a : answers) a.get();
}
