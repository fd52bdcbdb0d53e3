// Overload and resource exhaustion: descriptors, stalled outside services, oversized requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "clients/baidu.hpp"
#include "clients/wechat.hpp"
#include "identity/jwt.hpp"
#include "support/fake_service.hpp"
#include "support/ports.hpp"
#include "support/server_process.hpp"
#include "support/stalled_service.hpp"
#include "support/test_http.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

void sendAll(int fd, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may stop reading once it has refused the request
        sent += size_t(n);
    }
}

// Sends raw bytes on a fresh connection and returns what comes back until the server closes.
// Whether the access log holds a line of the request `id` that contains `text`.
bool accessLogHas(const test::TestServer& server, const std::string& text, const std::string& id) {
    std::error_code ec;
    for (const auto& day : std::filesystem::directory_iterator(server.dir() / "log", ec)) {
        std::ifstream in(day.path() / "access.log");
        for (std::string line; std::getline(in, line);)
            if (line.find("\"requestId\":\"" + id + "\"") != std::string::npos && line.find(text) != std::string::npos)
                return true;
    }
    return false;
}

// Up to 30 s: the access log writes on a thread of its own.
template <class Pred> bool eventually(Pred pred) {
    for (int i = 0; i < 3000 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
}

std::string exchange(int port, const std::string& request) {
    int fd = test::connectLoopback(port);
    if (fd < 0) return "no connection";
    sendAll(fd, request);
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(n));
    ::close(fd);
    return answer;
}

}  // namespace

TEST(Overload, MoreIdleConnectionsThanDescriptorsThenClientsAreServedAgain) {
    test::ServerProcess server({.shellPrefix = "ulimit -n 256;"});
    std::vector<int> idle;
    for (int i = 0; i < 320; ++i) {
        int fd = test::connectLoopback(server.port());  // completes in the listen backlog even when not accepted
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /swagger/doc.json HTTP/1.1\r\nHost: x\r\n");  // never finished
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(500ms);  // let the server take what it will
    for (int fd : idle) ::close(fd);

    test::TestHttp http(server.baseUrl());
    http.timeout = 10s;
    for (int i = 0; i < 5; ++i) {
        auto r = http.get("/swagger/doc.json");
        EXPECT_EQ(r.status, 200) << r.error << "\n" << server.output();
    }
}

TEST(Overload, StalledOutsideServiceLeavesDatabaseRoutesAnswering) {
    test::StalledService wechat;
    test::TestServer server({.sqlite = true,
                             .extraYaml = "service-hosts:\n  wechat: " + wechat.baseUrl() +
                                          "\nmini-program:\n  app-id: a\n  app-secret: s\n"
                                          "http:\n  worker-threads: 4\n  outside-call-threads: 2\n"});
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "u1", .Account = "admin"});
    test::HeaderList token{{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};

    // More stalled sign-ins than there are workers.
    std::vector<std::future<test::TestResponse>> stalled;
    for (int i = 0; i < 12; ++i)
        stalled.push_back(std::async(std::launch::async, [&] {
            test::TestHttp http(server.baseUrl());
            return http.get("/auth/miniLogin?code=c");
        }));
    for (int i = 0; i < 3000 && wechat.accepted() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(wechat.accepted(), 2);

    for (int i = 0; i < 5; ++i) {
        auto started = Clock::now();
        auto r = server.http.get("/config/level/list", token);
        EXPECT_EQ(r.status, 200) << r.error;
        // Starved, it would wait for the stalled calls, which never end before wechat.close().
        EXPECT_LT(Clock::now() - started, 10s);
    }
    wechat.close();  // the stalled calls fail now, and the server can stop
    for (auto& f : stalled) EXPECT_NE(f.get().status, 0);
}

TEST(Overload, AFloodedOutsideServiceLeavesTheOtherServicesRoutesAnswering) {
    // Baidu holds every recognition; WeChat answers at once.
    test::StalledService baidu;
    test::FakeService wechat;
    wechat.on("GET", wechat::kCode2SessionPath, [](const test::RecordedRequest&) {
        return test::FakeResponse{200, "application/json", {}, R"({"openid":"o-flood","session_key":"k"})"};
    });
    test::TestServer server({.sqlite = true,
                             .extraYaml = "service-hosts:\n  baidu: " + baidu.baseUrl() + "\n  wechat: " +
                                          wechat.baseUrl() +
                                          "\nbaidu-img-classify:\n  api-key: k\n  secret-key: s\n"
                                          "mini-program:\n  app-id: a\n  app-secret: s\n"
                                          "http:\n  worker-threads: 4\n  outside-call-threads: 2\n"});
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "u-flood"});
    test::HeaderList token{{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};

    // More stalled recognitions than the threads of Baidu's routes.
    std::vector<std::future<test::TestResponse>> stalled;
    for (int i = 0; i < 6; ++i)
        stalled.push_back(std::async(std::launch::async, [&] {
            test::TestHttp http(server.baseUrl());
            return http.postMultipart("/classify/plant", {}, {{"file", "leaf.jpg", "jpeg", "image/jpeg"}}, token);
        }));
    for (int i = 0; i < 3000 && baidu.accepted() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(baidu.accepted(), 2);

    // Sharing Baidu's threads, the sign-in would wait for calls that never end before baidu.close().
    auto r = server.http.get("/auth/miniLogin?code=c");
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.json()["code"], 200) << r.body;
    baidu.close();
    for (auto& f : stalled) EXPECT_NE(f.get().status, 0);
}

TEST(Overload, OversizedRequestsAreAnsweredBeforeTheConnectionCloses) {
    test::TestServer server({.extraYaml = "http:\n  max-body-size: 1024\n", .accessLog = true});
    const std::string big(2000, 'x');
    struct Case {
        const char* name;
        std::string request;
        const char* statusLine;
    } cases[] = {
        {"declared body over the limit", "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n",
         "HTTP/1.1 413 "},
        {"chunked body over the limit",
         "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" + big + "\r\n0\r\n\r\n",
         "HTTP/1.1 413 "},
        {"header block over the limit",
         "GET /auth/captcha HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100 * 1024, 'h') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"body within the limit", "POST /no/such HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
                                      std::string(1000, 'y'),
         "HTTP/1.1 404 "},
    };
    for (const auto& tc : cases) {
        std::string answer = exchange(server.port(), tc.request);
        EXPECT_EQ(answer.rfind(tc.statusLine, 0), 0u) << tc.name << ": " << answer.substr(0, 80);
        // Refused before any route, still named for the client's report, and in the access log.
        const auto named = answer.find("\r\nX-Request-Id: ");
        ASSERT_NE(named, std::string::npos) << tc.name << ": " << answer;
        const std::string id = answer.substr(named + 16, answer.find("\r\n", named + 2) - named - 16);
        EXPECT_TRUE(eventually([&] { return accessLogHas(server, "\"status\":" + std::string(tc.statusLine + 9, 3) +
                                                             ",\"code\":null", id); }))
            << tc.name << ": " << id;
        if (std::string(tc.statusLine) != "HTTP/1.1 404 ") {
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << tc.name;
        }
    }
}
