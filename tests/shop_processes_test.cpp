// Two server processes on one database sell a limited item exactly once per unit, on every engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/jwt.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_order.hpp"
#include "support/server_process.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;

// Starts two server processes on one database and lets 32 buyers redeem the same item at once,
// half through one server and half through the other. This process signs the buyers' tokens itself
// and writes the item and the profiles straight to the database, so its signing settings and table
// prefix have to agree with the servers'. The outcome is read back from the database, not from the
// HTTP answers. The test runs per engine and skips when the engine or Redis is absent.
class ShopProcesses : public testing::TestWithParam<std::string> {};

TEST_P(ShopProcesses, ThirtyTwoBuyersThroughTwoServersGetExactlyTheStock) {
    const std::string engine = GetParam();
    test::TestDatabase database(engine);
    if (!database.available()) GTEST_SKIP() << engine << " is not provided by the test script";
    const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!redis) GTEST_SKIP() << "needs the test script's Redis";
    // Tokens are signed here with the servers' key.
    const auto previous = core::config();
    // Changes a copy, so that the configuration kept in previous stays as it was and can be put
    // back at the end.
    auto signing = std::make_shared<config::Config>(*previous);
    signing->jwt = {.signingKey = "shop-signing-key-0123456789abcdef0123456789", .expiresTime = "7d", .bufferTime = "1d", .issuer = "brivanta"};
    core::setConfig(signing);
    char tmpl[] = "/tmp/brivanta-shop-XXXXXX";
    const std::string logs = mkdtemp(tmpl);
    const std::string config =
        "system:\n  addr: 0\n  db-type: " + engine + "\n  router-prefix: \"\"\n" +
        "jwt:\n  signing-key: shop-signing-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n" +
        "logger:\n  level: warn\n  retention-day: 0\n  director: " + logs + "\n" + "redis:\n  addr: \"" + redis +
        "\"\n" + database.configYaml();
    // One after the other, so that table creation does not race.
    test::ServerProcess one({.config = config});
    test::ServerProcess two({.config = config});
    // Needed before the first db::create below: this process has to use the table names the
    // servers use.
    db::setTablePrefix("brivanta_");
    shop::ExchangeItem item;
    item.Name = "限量";
    item.Type = "PHYSICAL";
    item.CostSunlight = 7;
    item.Stock = 10;
    item.Status = shop::kItemOnSale;
    ASSERT_TRUE(db::create(database.db(), item).ok());
    std::vector<std::string> buyers;
    for (int i = 0; i < 32; ++i) {
        rewards::UserProfile p;
        p.UserId = "buyer-" + std::to_string(i);
        p.CurrentSunlight = 20;
        ASSERT_TRUE(db::create(database.db(), p).ok());
        buyers.push_back(p.UserId);
    }

    std::latch start(32);
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i) {
        threads.emplace_back([&, i] {
            // The token is made before the latch, so signing does not spread out the requests.
            // Threads with odd i use the first server, those with even i the second.
            auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = buyers[i]});
            const test::HeaderList who{{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
            start.arrive_and_wait();
            (i % 2 ? one : two).http().postJson("/exchange/redeem", {{"itemId", item.Id}}, who);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(db::Query<shop::ExchangeItem>(database.db()).where("id = ?", item.Id).take()->Stock, 0);
    EXPECT_EQ(db::Query<shop::ExchangeOrder>(database.db()).count().value(), 10);
    // Ten buyers paid once, 20 - 7 = 13, and the other 22 still have 20. A buyer charged twice
    // would have 6 and fail both counts.
    EXPECT_EQ(db::Query<rewards::UserProfile>(database.db()).where("current_sunlight = 13").count().value(), 10);
    EXPECT_EQ(db::Query<rewards::UserProfile>(database.db()).where("current_sunlight = 20").count().value(), 22);
    core::setConfig(previous);
    std::filesystem::remove_all(logs);
}

INSTANTIATE_TEST_SUITE_P(Engines, ShopProcesses, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
