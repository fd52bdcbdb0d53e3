#pragma once
// Two server processes on one test database and the test script's Redis, for what must hold
// across instances. Tokens made by the test (auth::NewJWT) are signed with the servers' key while
// the pair lives.
#include <memory>
#include <string>

#include "support/server_process.hpp"
#include "support/test_databases.hpp"

namespace brivanta::config { struct Config; }

namespace brivanta::test {

class ServerPair {
public:
    // Started one after the other, so that table creation does not race.
    ServerPair(const std::string& engine, const TestDatabase& database, const std::string& redisAddr);
    ~ServerPair();  // the earlier configuration comes back
    ServerPair(const ServerPair&) = delete;
    ServerPair& operator=(const ServerPair&) = delete;

    TestHttp& http(int i) { return (i % 2 ? *one_ : *two_).http(); }

private:
    std::shared_ptr<const config::Config> previous_;
    std::string logs_;
    std::unique_ptr<ServerProcess> one_, two_;
};

}  // namespace brivanta::test
