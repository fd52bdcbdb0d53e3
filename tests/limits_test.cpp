// Rate limits and quotas below the routes: addresses and trusted proxies, the buckets in this
// process and in Redis, the fall-back when Redis stops, and the day of a daily quota.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

#include "app/redis_setup.hpp"
#include "clients/redis_client.hpp"
#include "clients/redis_limits.hpp"
#include "core/address_blocks.hpp"
#include "core/background_tasks.hpp"
#include "core/config_decode.hpp"
#include "core/metrics_text.hpp"
#include "core/rate_limits.hpp"
#include "core/uniqueid.hpp"
#include "http/client_address.hpp"
#include "http/context.hpp"
#include "support/redis_process.hpp"

using namespace brivanta;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<clients::RedisClient> redisAt(const std::string& addr) {
    config::Redis r;
    r.addr = addr;
    return app::InitRedis(r);
}

std::shared_ptr<clients::RedisClient> testRedis() {
    const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    return addr ? redisAt(addr) : nullptr;
}

// Someone no other test (or earlier run) counts.
std::string someone() { return "test-" + uniqueid::GenerateId(); }

// Takes tokens until the first refusal; how many were granted.
int grantedUntilRefused(core::Limits& limits, const std::string& who, const config::LimitRate& rate,
                        core::Scope scope = core::Scope::Shared) {
    for (int granted = 0; granted < 1000; ++granted)
        if (!limits.take(core::LimitClass::Writes, who, rate, scope).admitted) return granted;
    return 1000;
}

// Waits for the bucket to give a token again (it refills in tenths of a second here).
bool refills(core::Limits& limits, const std::string& who, const config::LimitRate& rate) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (limits.take(core::LimitClass::Writes, who, rate, core::Scope::Shared).admitted) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string metrics(const core::Limits& limits) {
    core::MetricsText out;
    limits.writeMetrics(out);
    return out.take();
}

}  // namespace

TEST(AddressBlocks, ParseAddressesAndBlocksOfBothFamilies) {
    struct Case {
        std::string block, address;
        bool parses, contains;
    };
    const std::vector<Case> cases{
        {"10.0.0.0/8", "10.200.3.4", true, true},
        {"10.0.0.0/8", "11.0.0.1", true, false},
        {"10.1.2.3", "10.1.2.3", true, true},  // one address
        {"10.1.2.3", "10.1.2.4", true, false},
        {"10.1.2.3/24", "10.1.2.200", true, true},  // host bits are dropped
        {"2001:db8::/32", "2001:db8:ffff::1", true, true},
        {"2001:db8::/32", "2001:db9::1", true, false},
        {"::1", "::1", true, true},
        {"10.0.0.0/8", "::ffff:10.9.9.9", true, true},  // an IPv4 address in its IPv6 form
        {"::ffff:10.0.0.0/104", "10.1.1.1", true, true},
        {"0.0.0.0/0", "2001:db8::1", true, false},  // every IPv4 address is not every address
        {"10.0.0.0/33", "", false, false},
        {"2001:db8::/129", "", false, false},
        {"10.0.0.0/", "", false, false},
        {"10.0.0.0/8x", "", false, false},
        {"example.com", "", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        auto block = core::parseBlock(c.block);
        ASSERT_EQ(block.has_value(), c.parses) << c.block;
        if (!block) continue;
        auto address = core::parseIp(c.address);
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(block->contains(*address), c.contains) << c.block << " " << c.address;
    }
    EXPECT_EQ(core::parseIp("::ffff:192.0.2.1")->text(), "192.0.2.1");
    EXPECT_EQ(core::parseIp("[2001:DB8::1]")->text(), "2001:db8::1");
    EXPECT_EQ(core::parseIp("2001:db8:1:2:3:4:5:6")->masked(64).text(), "2001:db8:1:2::");

    // A configuration that names something else is refused when it is read.
    config::Config cfg;
    auto doc = config::parseDocument("limits:\n  trusted-proxies: [10.0.0.0/8, proxy.local]\n");
    ASSERT_TRUE(doc.ok());
    auto decoded = config::decode(*doc, cfg);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().message.find("proxy.local"), std::string::npos);
}

TEST(ClientAddress, OnlyATrustedPeerNamesTheClient) {
    struct Case {
        std::string peer;
        std::vector<std::string> trusted;
        http::Params headers;
        std::string client;
    };
    const std::vector<std::string> proxies{"10.0.0.0/8", "2001:db8::/32"};
    const std::vector<Case> cases{
        // Nobody trusted: whatever the headers say, the peer.
        {"203.0.113.9:5000", {}, {{"X-Forwarded-For", "1.2.3.4"}, {"X-Real-IP", "1.2.3.5"}}, "203.0.113.9"},
        // A forged header from a peer that is not a proxy is ignored.
        {"203.0.113.9:5000", proxies, {{"X-Forwarded-For", "1.2.3.4"}}, "203.0.113.9"},
        // The proxy's: the right-most address that is not a proxy; the client's own claims on the
        // left are not believed.
        {"10.0.0.2:80", proxies, {{"X-Forwarded-For", "6.6.6.6, 198.51.100.7, 10.0.0.5"}}, "198.51.100.7"},
        {"10.0.0.2:80", proxies, {{"x-forwarded-for", "6.6.6.6"}, {"X-Forwarded-For", "198.51.100.7"}}, "198.51.100.7"},
        {"10.0.0.2:80", proxies, {{"X-Forwarded-For", " 198.51.100.7 ,10.3.3.3 "}}, "198.51.100.7"},
        // All of them proxies: the left-most.
        {"10.0.0.2:80", proxies, {{"X-Forwarded-For", "10.0.0.9, 10.0.0.5"}}, "10.0.0.9"},
        // Garbage beyond the proxies names nobody: the last proxy.
        {"10.0.0.2:80", proxies, {{"X-Forwarded-For", "unknown, 10.0.0.5"}}, "10.0.0.5"},
        {"10.0.0.2:80", proxies, {{"X-Forwarded-For", ""}}, "10.0.0.2"},
        // X-Real-IP only without X-Forwarded-For.
        {"10.0.0.2:80", proxies, {{"X-Real-IP", "198.51.100.8"}}, "198.51.100.8"},
        {"10.0.0.2:80", proxies, {{"X-Real-IP", "nonsense"}}, "10.0.0.2"},
        {"10.0.0.2:80", proxies, {}, "10.0.0.2"},
        // IPv6 peers and IPv6 clients.
        {"2001:db8::1:443", proxies, {{"X-Forwarded-For", "2001:db9::7"}}, "2001:db9::7"},
        {"::ffff:10.0.0.2:80", proxies, {{"X-Forwarded-For", "198.51.100.9"}}, "198.51.100.9"},
    };
    for (const auto& c : cases) {
        http::Context ctx;
        ctx.remoteAddr = c.peer;
        ctx.headers = c.headers;
        auto blocks = core::parseBlocks(c.trusted);
        ASSERT_TRUE(blocks.ok());
        EXPECT_EQ(http::clientAddress(ctx, *blocks).text(), c.client) << c.peer << " " << testing::PrintToString(c.headers);
    }
}

TEST(LocalLimits, BurstThenRefusalWithRetryAfterThenRefill) {
    core::Limits limits(nullptr);
    const config::LimitRate rate{.perMinute = 600, .burst = 3};  // a token every 0.1 s
    const std::string who = someone();
    EXPECT_EQ(grantedUntilRefused(limits, who, rate), 3);
    const auto refused = limits.take(core::LimitClass::Writes, who, rate, core::Scope::Shared);
    EXPECT_FALSE(refused.admitted);
    EXPECT_EQ(refused.retryAfterSeconds, 1);
    EXPECT_TRUE(refills(limits, who, rate));
    // Others have buckets of their own; a class that is off is never counted.
    EXPECT_EQ(grantedUntilRefused(limits, someone(), rate), 3);
    EXPECT_EQ(grantedUntilRefused(limits, who, {.perMinute = 0, .burst = 3}), 1000);
    EXPECT_EQ(grantedUntilRefused(limits, who, {.perMinute = 60, .burst = 0}), 1000);

    const config::LimitRate slow{.perMinute = 1, .burst = 1};
    const std::string late = someone();
    EXPECT_TRUE(limits.take(core::LimitClass::Writes, late, slow, core::Scope::Shared).admitted);
    const auto wait = limits.take(core::LimitClass::Writes, late, slow, core::Scope::Shared);
    EXPECT_GE(wait.retryAfterSeconds, 59);
    EXPECT_LE(wait.retryAfterSeconds, 60);

    core::Limits counted(nullptr);
    EXPECT_EQ(grantedUntilRefused(counted, someone(), rate), 3);
    const std::string text = metrics(counted);
    EXPECT_NE(text.find("brivanta_limit_refusals_total{class=\"writes\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("brivanta_limit_refusals_total{class=\"sign-in\"} 0\n"), std::string::npos) << text;
}

TEST(RedisLimits, InstancesShareOneBucketWhoseScriptRefillsIt) {
    auto redis = testRedis();
    if (!redis) GTEST_SKIP() << "needs the test script's Redis";
    core::Limits one(std::make_shared<clients::RedisLimitStore>(redis));
    core::Limits two(std::make_shared<clients::RedisLimitStore>(testRedis()));
    const config::LimitRate rate{.perMinute = 600, .burst = 4};
    const std::string who = someone();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE((i % 2 ? two : one).take(core::LimitClass::Writes, who, rate, core::Scope::Shared).admitted) << i;
    const auto refused = one.take(core::LimitClass::Writes, who, rate, core::Scope::Shared);
    EXPECT_FALSE(refused.admitted);
    EXPECT_EQ(refused.retryAfterSeconds, 1);
    EXPECT_FALSE(two.take(core::LimitClass::Writes, who, rate, core::Scope::Shared).admitted);
    EXPECT_TRUE(refills(two, who, rate));
    // The bucket is one key that lapses once full again.
    const auto ttl = redis->command({"PTTL", "limit:writes:" + who});
    ASSERT_TRUE(ttl.ok());
    EXPECT_GT(ttl->integer, 0);
    EXPECT_LE(ttl->integer, 401);
    EXPECT_NE(metrics(one).find("brivanta_limit_local_checks_total 0"), std::string::npos);

    // Counted per instance: the other instance's bucket is its own.
    const std::string reader = someone();
    EXPECT_EQ(grantedUntilRefused(one, reader, rate, core::Scope::Instance), 4);
    EXPECT_EQ(grantedUntilRefused(two, reader, rate, core::Scope::Instance), 4);
}

TEST(RedisLimits, WithRedisStoppedEachInstanceLimitsOnItsOwnUntilItIsBack) {
    if (!test::haveRedisServer()) GTEST_SKIP() << "no redis-server";
    test::RedisProcess server;
    core::Limits limits(std::make_shared<clients::RedisLimitStore>(redisAt(server.addr())));
    const config::LimitRate rate{.perMinute = 1, .burst = 2};
    EXPECT_EQ(grantedUntilRefused(limits, "shared", rate), 2);
    EXPECT_NE(metrics(limits).find("brivanta_limit_shared 1"), std::string::npos);

    server.stop();
    // Neither open to all nor closed to all: a bucket of this instance's own.
    EXPECT_EQ(grantedUntilRefused(limits, "fallback", rate), 2);
    EXPECT_EQ(grantedUntilRefused(limits, "fallback", rate), 0);
    const std::string down = metrics(limits);
    EXPECT_NE(down.find("brivanta_limit_shared 0"), std::string::npos) << down;
    EXPECT_EQ(down.find("brivanta_limit_local_checks_total 0\n"), std::string::npos) << down;

    server.start();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (metrics(limits).find("brivanta_limit_shared 1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        limits.take(core::LimitClass::Writes, someone(), rate, core::Scope::Shared);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(metrics(limits).find("brivanta_limit_shared 1"), std::string::npos);
    // Back on Redis, whose data survived the restart or not: the count continues there.
    EXPECT_LE(grantedUntilRefused(limits, "shared", rate), 2);
}

TEST(RedisLimits, ADailyQuotaIsCountedOnceAcrossInstancesAndResetsAtLocalMidnight) {
    auto redis = testRedis();
    if (!redis) GTEST_SKIP() << "needs the test script's Redis";
    // Local 23:59:58 of a day, then 00:00:01 of the next.
    std::tm evening{};
    evening.tm_year = 2031 - 1900;
    evening.tm_mon = 4;
    evening.tm_mday = 17;
    evening.tm_hour = 23;
    evening.tm_min = 59;
    evening.tm_sec = 58;
    evening.tm_isdst = -1;
    auto now = std::make_shared<std::chrono::system_clock::time_point>(
        std::chrono::system_clock::from_time_t(std::mktime(&evening)));
    auto clock = [now] { return *now; };
    core::Limits one(std::make_shared<clients::RedisLimitStore>(redis), clock);
    core::Limits two(std::make_shared<clients::RedisLimitStore>(testRedis()), clock);
    const std::string who = someone();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE((i % 2 ? two : one).countToday(core::LimitClass::ClassifyDay, who, 3).admitted) << i;
    const auto refused = two.countToday(core::LimitClass::ClassifyDay, who, 3);
    EXPECT_FALSE(refused.admitted);
    EXPECT_EQ(refused.retryAfterSeconds, 2);  // until midnight
    EXPECT_FALSE(one.countToday(core::LimitClass::ClassifyDay, who, 3).admitted);
    EXPECT_TRUE(one.countToday(core::LimitClass::ClassifyDay, who, 0).admitted);  // no quota

    *now += 3s;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(one.countToday(core::LimitClass::ClassifyDay, who, 3).admitted) << i;
    EXPECT_FALSE(two.countToday(core::LimitClass::ClassifyDay, who, 3).admitted);
    EXPECT_NE(metrics(two).find("brivanta_limit_refusals_total{class=\"classify-per-day\"} 2"), std::string::npos);
}

TEST(BackgroundQueue, WhatDoesNotFitIsDroppedAndCounted) {
    core::BackgroundTasks tasks(1, 2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    tasks.run("holds the thread", [released, &ran] {
        released.wait();
        ++ran;
    });
    while (tasks.running() == 0) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 3; ++i) tasks.run("queued", [&ran] { ++ran; });
    EXPECT_EQ(tasks.queued(), 2u);
    EXPECT_EQ(tasks.dropped(), 1u);
    release.set_value();
    tasks.stop();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(tasks.dropped(), 1u);
}
