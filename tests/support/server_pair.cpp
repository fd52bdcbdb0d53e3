/*
 * Gives two server processes the same YAML, so they share a database, a Redis, a signing key and a
 * log directory. The test process takes on the same JWT settings and table prefix, so that what it
 * signs or queries matches the servers. The fixture first checks that the engine and Redis are
 * there and only then starts the pair.
 */
#include "support/server_pair.hpp"

#include <cstdlib>

#include "db/schema.hpp"
#include "support/limits_off.hpp"

namespace brivanta::test {

ServerPair::ServerPair(const std::string& engine, TestDatabase& database, const std::string& redisAddr,
                       const std::string& extraYaml)
    : previous_(core::config()) {
    // Changes a copy, since the previous configuration is kept for the destructor to put back.
    // These JWT values must equal those in the YAML below.
    auto signing = std::make_shared<config::Config>(*previous_);
    signing->jwt = {.signingKey = "test-signing-key-0123456789abcdef0123456789", .expiresTime = "7d", .bufferTime = "1d", .issuer = "brivanta"};
    core::setConfig(signing);
    char tmpl[] = "/tmp/brivanta-pair-XXXXXX";
    logs_ = mkdtemp(tmpl);
    const std::string config =
        "system:\n  addr: 0\n  db-type: " + engine + "\n  router-prefix: \"\"\n" +
        "jwt:\n  signing-key: test-signing-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n" +
        "logger:\n  level: warn\n  retention-day: 0\n  director: " + logs_.string() + "\n" + "redis:\n  addr: \"" +
        redisAddr + "\"\n" + database.configYaml() + (extraYaml.empty() ? std::string(kLimitsOff) : extraYaml);
    one_ = std::make_unique<ServerProcess>(ServerProcessOptions{.config = config});
    two_ = std::make_unique<ServerProcess>(ServerProcessOptions{.config = config});
    db::setTablePrefix("brivanta_");
}

ServerPair::~ServerPair() {
    // Both processes must be gone before their log directory is removed.
    one_.reset();
    two_.reset();
    core::setConfig(previous_);
    std::error_code ec;
    std::filesystem::remove_all(logs_, ec);
}

void ServerPairTest::SetUp() {
    const std::string engine = GetParam();
    // The database is declared before the servers, so it is destroyed after them and is not
    // dropped while they run.
    database_.emplace(engine);
    // The skip returns from SetUp, leaving servers_ empty; the test body does not run.
    if (!database_->available()) GTEST_SKIP() << engine << " is not provided by the test script";
    const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!redis) GTEST_SKIP() << "needs the test script's Redis";
    servers_.emplace(engine, *database_, redis);
}

}  // namespace brivanta::test
