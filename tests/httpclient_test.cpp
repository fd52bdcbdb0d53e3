/*
 * Runs the HTTP client against servers started inside the test process. A test registers replies
 * on a FakeService, sends requests to its base URL, then checks both the returned answer and the
 * requests the fake recorded. A result that is ok means only that an answer arrived, whatever its
 * status; time limits and stalls show up as errors with a message. Other tests cover connection
 * reuse and limits, the shared client under many threads, and proxy settings. The last two check
 * the fake and the TestHttp helper themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "clients/http_client.hpp"
#include "support/fake_service.hpp"
#include "support/ports.hpp"
#include "support/stalled_service.hpp"
#include "support/test_http.hpp"

using namespace std::chrono_literals;
using brivanta::httpclient::Client;
using brivanta::httpclient::Options;
using brivanta::httpclient::Request;
using brivanta::test::FakeResponse;
using brivanta::test::FakeService;
using brivanta::test::RecordedRequest;

namespace {

// Leaves the method at its default, which the GET routes below rely on; the low-speed test
// overwrites it with PUT.
Request get(const std::string& url) {
    Request r;
    r.url = url;
    return r;
}

}  // namespace

TEST(HttpClient, SendsRequestAndReturnsAnswer) {
    FakeService fake;
    fake.on("PUT", "/echo", [](const RecordedRequest& r) {
        return FakeResponse{201, "text/plain", {{"X-Reply", "yes"}}, "got:" + r.body};
    });
    Client client;
    Request req;
    req.method = "PUT";
    req.url = fake.baseUrl() + "/echo?a=1&b=x%20y";
    req.headers = {{"X-Token", "abc"}, {"Content-Type", "text/plain"}};
    req.body = "hello";
    auto res = client.send(req);
    // Must be an ASSERT: the lines below read through res, which holds an answer only when it is
    // ok. A 201 or a 302 still counts as ok.
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->header("x-reply"), "yes");
    EXPECT_EQ(res->header("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(res->body, "got:hello");

    // Checks the other end of the call. The fake splits the query from the path and decodes it, so
    // "b=x%20y" in the URL is seen as "x y", and header names match in any case on both sides.
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].path, "/echo");
    EXPECT_EQ(seen[0].param("b"), "x y");
    EXPECT_EQ(seen[0].header("x-token"), "abc");
    EXPECT_EQ(seen[0].body, "hello");
}

TEST(HttpClient, DoesNotFollowRedirects) {
    FakeService fake;
    fake.reply("GET", "/moved", FakeResponse{302, "", {{"Location", "/elsewhere"}}, ""});
    Client client;
    auto res = client.send(get(fake.baseUrl() + "/moved"));
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->status, 302);
    // Following the redirect would have sent a second request to the fake, so the count proves
    // that the 302 was handed back as it came.
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(HttpClient, DecompressesGzipAnswers) {
    // gzip of {"message":"compressed " x 20}
    static const unsigned char gz[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xab, 0x56, 0xca, 0x4d, 0x2d, 0x2e,
        0x4e, 0x4c, 0x4f, 0x55, 0xb2, 0x52, 0x4a, 0xce, 0xcf, 0x2d, 0x28, 0x02, 0xf2, 0x52, 0x53, 0x14,
        0x86, 0x1d, 0x53, 0xa9, 0x16, 0x00, 0xec, 0xa8, 0x8f, 0xe9, 0xea, 0x00, 0x00, 0x00};
    FakeService fake;
    // The length is passed because the data contains zero bytes, and a string built from the
    // pointer alone would end at the first of them.
    fake.reply("GET", "/gz",
               FakeResponse{200, "application/json", {{"Content-Encoding", "gzip"}},
                            std::string(reinterpret_cast<const char*>(gz), sizeof gz)});
    Client client;
    auto res = client.send(get(fake.baseUrl() + "/gz"));
    ASSERT_TRUE(res.ok()) << res.error().message;
    std::string expected = "{\"message\":\"";
    for (int i = 0; i < 20; ++i) expected += "compressed ";
    expected += "\"}";
    EXPECT_EQ(res->body, expected);
    // The body has already been unpacked, so a Content-Encoding header left in place would lead a
    // caller to unpack it again.
    EXPECT_FALSE(res->header("Content-Encoding"));
    EXPECT_TRUE(fake.requests()[0].header("Accept-Encoding").value_or("").find("gzip") != std::string::npos);
}

TEST(HttpClient, TimeLimitEndsSlowCall) {
    FakeService fake;
    fake.on("GET", "/slow", [&](const RecordedRequest&) {
        fake.delay(60s);  // ends early when the fake stops
        return FakeResponse{};
    });
    Client client;
    auto req = get(fake.baseUrl() + "/slow");
    // This limit is set on the single request, and the Client keeps its default options. The next
    // test sets its limit on the client instead.
    req.timeout = 200ms;
    auto start = std::chrono::steady_clock::now();
    auto res = client.send(req);
    EXPECT_FALSE(res.ok());
    // Far below the answer's minute, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HttpClient, ResponseHeaderTimeLimit) {
    FakeService fake;
    fake.on("GET", "/slow", [&](const RecordedRequest&) {
        fake.delay(60s);
        return FakeResponse{};
    });
    Options options;
    options.responseHeaderTimeout = 100ms;
    Client client(options);
    auto start = std::chrono::steady_clock::now();
    auto res = client.send(get(fake.baseUrl() + "/slow"));
    ASSERT_FALSE(res.ok());
    // The text is checked because an error alone would not show which limit ended the call.
    EXPECT_NE(res.error().message.find("response headers"), std::string::npos) << res.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HttpClient, LowSpeedLimitEndsAStalledCallWithoutAWholeRequestLimit) {
    brivanta::test::StalledService stalled;
    Options options;
    // Zero switches a limit off. With the total and header limits both gone, lowSpeedTime is the
    // one set here to end the call, and the error text must say so.
    options.totalTimeout = 0ms;  // none: a long upload that keeps moving may take as long as it needs
    options.responseHeaderTimeout = 0ms;
    options.lowSpeedTime = 1s;
    Client client(options);
    Request req = get(stalled.baseUrl() + "/upload");
    req.method = "PUT";
    req.body = std::string(512, 'x');
    auto start = std::chrono::steady_clock::now();
    // The call runs on its own thread so that the test can stop waiting after 30 seconds. If the
    // limit failed, a direct send could hang the whole run.
    auto call = std::async(std::launch::async, [&] { return client.send(req); });
    bool ended = call.wait_for(30s) == std::future_status::ready;
    stalled.close();  // ends the call if the limit did not
    // Closing the service has to come before get, which would otherwise wait for a call that may
    // never end. The ASSERTs follow, once the thread is done with client and req, which it uses by
    // reference.
    auto res = call.get();
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ended) << "the stalled call was not aborted";
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error().message.find("too slow"), std::string::npos) << res.error().message;
    // Slightly under the configured second, to allow for coarse timers, yet high enough to catch a
    // call that failed at once for some other reason.
    EXPECT_GE(took, 900ms);  // not before the second of the limit
}

TEST(HttpClient, ReusesConnection) {
    FakeService fake;
    fake.reply("GET", "/x", FakeResponse{});
    Client client;
    // Each call ends before the next begins, so one idle connection can serve all three. The
    // Client must be the same one throughout, as the connection ids are compared across calls.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(get(fake.baseUrl() + "/x")).ok());
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].connectionId, seen[1].connectionId);
    EXPECT_EQ(seen[1].connectionId, seen[2].connectionId);
}

TEST(HttpClient, CapsConnectionsPerHost) {
    FakeService fake(8);
    std::atomic<int> active{0}, peak{0};
    fake.on("GET", "/busy", [&](const RecordedRequest&) {
        int now = ++active;
        int seen = peak.load();
        // Raises peak to the highest number of handlers seen at once. If another thread changes
        // peak first, the exchange fails and loads the new value into seen, and the loop tries
        // again only while now is still larger.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Holds each request long enough for the six callers to overlap; answers given at once
        // might never show more than one active, even without a cap.
        fake.delay(100ms);
        --active;
        return FakeResponse{};
    });
    Options options;
    options.maxConnsPerHost = 2;
    Client client(options);
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            auto res = client.send(get(fake.baseUrl() + "/busy"));
            if (res.ok() && res->status == 200) ++ok;
        });
    for (auto& t : threads) t.join();
    // All six must succeed, so calls above the cap of two wait their turn and are not refused.
    EXPECT_EQ(ok, 6);
    // At most two, not exactly two, since scheduling may keep the calls from overlapping.
    EXPECT_LE(peak, 2);
    std::set<std::uint64_t> connections;
    for (const auto& r : fake.requests()) connections.insert(r.connectionId);
    EXPECT_LE(connections.size(), 2u);
}

TEST(HttpClient, InitFromManyThreadsCreatesOneClient) {
    // Sized in advance so that each thread writes to its own element without a lock. The elements
    // are read only after the joins.
    std::vector<Client*> seen(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&seen, i] {
            brivanta::httpclient::InitHttpClient();
            seen[i] = &brivanta::httpclient::shared();
        });
    for (auto& t : threads) t.join();
    for (auto* c : seen) EXPECT_EQ(c, seen[0]);
}

TEST(HttpClient, ConcurrentSendsOnSharedClient) {
    FakeService fake(4);
    fake.on("POST", "/n", [](const RecordedRequest& r) { return FakeResponse{200, "text/plain", {}, r.body}; });
    // Called here as well, so that this test does not depend on the one before it having run.
    brivanta::httpclient::InitHttpClient();
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < 5; ++j) {
                Request req;
                req.method = "POST";
                req.url = fake.baseUrl() + "/n";
                // Gives each request a body of its own: thread 3 on its third round sends "302".
                // An answer delivered to the wrong caller then fails the comparison, and 16
                // threads with 5 rounds each must reach 80.
                req.body = std::to_string(i * 100 + j);
                auto res = brivanta::httpclient::shared().send(req);
                if (res.ok() && res->status == 200 && res->body == req.body) ++ok;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 80);
}

TEST(HttpClient, IgnoresProxyEnvironment) {
    FakeService fake;
    fake.reply("GET", "/direct", FakeResponse{200, "text/plain", {}, "direct"});
    // A proxy on a closed port: any request that went through it would fail.
    const brivanta::test::HeldPort closed;
    // Kept in a named string because the table below stores pointers into it.
    std::string proxy = closed.url();
    // A null value means that the variable is removed. The no_proxy pair is cleared because an
    // exclusion covering the fake's host would let the call go direct and hide a client that obeys
    // the proxy.
    const std::vector<std::pair<const char*, const char*>> env = {
        {"http_proxy", proxy.c_str()}, {"all_proxy", proxy.c_str()}, {"ALL_PROXY", proxy.c_str()},
        {"no_proxy", nullptr}, {"NO_PROXY", nullptr}};
    std::vector<std::optional<std::string>> saved;
    for (auto [name, value] : env) {
        const char* old = std::getenv(name);
        // Copied at once, as the pointer from getenv may stop being valid when the variable is
        // changed on the next line. nullopt records that it was not set, which differs from empty.
        saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    Client client;
    auto res = client.send(get(fake.baseUrl() + "/direct"));
    // Restores the environment before any ASSERT, because a failing one returns at once and would
    // leave the dead proxy in place for later tests. saved follows the order of env.
    for (size_t i = 0; i < env.size(); ++i)
        saved[i] ? setenv(env[i].first, saved[i]->c_str(), 1) : unsetenv(env[i].first);
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->body, "direct");
}

TEST(HttpClient, UrlEncode) {
    EXPECT_EQ(brivanta::httpclient::urlEncode("aZ09-._~"), "aZ09-._~");
    // Meant for one component and not a whole URL: "/" and "&" are escaped too. A space becomes
    // %20 and not "+", and "é" gives two escapes, one for each UTF-8 byte.
    EXPECT_EQ(brivanta::httpclient::urlEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(FakeService, UnmatchedIs404AndQueryIsParsed) {
    FakeService fake;
    brivanta::test::TestHttp http(fake.baseUrl());
    auto res = http.get("/nothing?k=v1&k=v2&s=a+b%21", {{"X-A", "1"}});
    EXPECT_EQ(res.status, 404);
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The raw query is kept beside the decoded parameters. Decoding turns "a+b%21" into "a b!",
    // and a repeated key keeps both values. The request is recorded even though no route matched
    // it.
    EXPECT_EQ(seen[0].query, "k=v1&k=v2&s=a+b%21");
    EXPECT_EQ(seen[0].params.count("k"), 2u);
    EXPECT_EQ(seen[0].param("s"), "a b!");
    EXPECT_EQ(seen[0].header("x-a"), "1");
    fake.clear();
    EXPECT_TRUE(fake.requests().empty());
}

TEST(FakeService, TestHttpMultipartAndNoRedirect) {
    FakeService fake;
    fake.reply("POST", "/upload", FakeResponse{302, "", {{"Location", "/next"}}, ""});
    brivanta::test::TestHttp http(fake.baseUrl());
    auto res = http.postMultipart("/upload", {{"kind", "plant"}}, {{"file", "leaf.png", "PNGDATA", "image/png"}});
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.header("location"), "/next");
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Tests only the start of the value, because a multipart content type goes on with a boundary
    // that differs between requests.
    EXPECT_EQ(seen[0].header("content-type").value_or("").rfind("multipart/form-data", 0), 0u);
    EXPECT_NE(seen[0].body.find("filename=\"leaf.png\""), std::string::npos);
    EXPECT_NE(seen[0].body.find("PNGDATA"), std::string::npos);
    EXPECT_NE(seen[0].body.find("plant"), std::string::npos);

    fake.reply("POST", "/json", FakeResponse{200, "application/json", {}, R"({"ok":true})"});
    auto js = http.postJson("/json", {{"a", 1}});
    EXPECT_EQ(js.json()["ok"], true);
    // The fake still holds the upload from above, so the records are filtered by method and path;
    // at throws if the JSON call was never recorded.
    EXPECT_EQ(fake.requests("POST", "/json").at(0).header("Content-Type"), "application/json");
}
