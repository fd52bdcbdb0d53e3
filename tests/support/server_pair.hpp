#pragma once
// Two server processes on one test database and the test script's Redis, for what must hold
// across instances. While it lives, tokens made in the test process carry the servers' key.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/current_config.hpp"
#include "support/server_process.hpp"
#include "support/test_databases.hpp"

namespace brivanta::test {

class ServerPair {
public:
    // Starts them one after the other, so that table creation does not race. `extraYaml`: more
    // sections (limits are off unless it has a section of its own).
    ServerPair(const std::string& engine, TestDatabase& database, const std::string& redisAddr,
               const std::string& extraYaml = "");
    ~ServerPair();  // restores the configuration and removes the log directory
    ServerPair(const ServerPair&) = delete;
    ServerPair& operator=(const ServerPair&) = delete;

    ServerProcess& one() { return *one_; }
    ServerProcess& two() { return *two_; }
    // The first for even numbers, the second for odd ones.
    TestHttp& http(int n) { return (n % 2 ? two_ : one_)->http(); }

private:
    std::shared_ptr<const config::Config> previous_;
    std::filesystem::path logs_;
    std::unique_ptr<ServerProcess> one_, two_;
};

// A test of two servers on the engine named by its parameter; skipped when the test script
// provides neither that engine nor Redis.
class ServerPairTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    TestDatabase& database() { return *database_; }
    ServerPair& servers() { return *servers_; }

private:
    std::optional<TestDatabase> database_;
    std::optional<ServerPair> servers_;
};

}  // namespace brivanta::test
