#pragma once
// A redis-server child process on a loopback port, for tests that stop and start Redis.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/ports.hpp"

namespace brivanta::test {

inline constexpr const char* kRedisServer = "/usr/bin/redis-server";
bool haveRedisServer();
std::filesystem::path makeTempDir();
// Answers something (even an error such as NOAUTH) to a raw PING.
bool answers(int port);

// One redis-server child on a loopback port in its own directory; stop/start keep both (the
// port stays held while it is stopped).
class RedisProcess {
public:
    explicit RedisProcess(std::vector<std::string> extraArgs = {});
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    int port() const { return port_.port(); }
    std::string addr() const { return "127.0.0.1:" + std::to_string(port()); }
    pid_t pid() const { return pid_; }
    void start();
    void stop();

private:
    HeldPort port_;
    std::filesystem::path dir_;
    std::vector<std::string> extra_;
    pid_t pid_ = -1;
};

}  // namespace brivanta::test
