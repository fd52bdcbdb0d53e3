#pragma once
// The built server program run as a child process on a loopback port it picks itself, with a
// config file of its own in a temporary directory: for what only a whole process shows
// (descriptor limits, signals, exit status, two processes on one database).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/test_http.hpp"

namespace brivanta::test {

struct ServerProcessOptions {
    std::string systemYaml;  // further keys of the system section, each "  key: value\n"
    std::string extraYaml;   // further sections
    std::string shellPrefix;  // shell commands run before the server ("ulimit -n 256;")
    // The whole config file, in place of the one made from the above; its `system.addr` should
    // be 0 (a port the server picks, read back from its start-up banner).
    std::string config;
};

class ServerProcess {
public:
    // Returns once the server accepts connections; throws with its output when it ends first.
    explicit ServerProcess(ServerProcessOptions options);
    ~ServerProcess();  // kills the process if it still runs
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    TestHttp& http() { return *http_; }  // aimed at this server
    void signal(int sig) const;
    // The wait status once the process has ended within `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit);
    std::string output() const;  // standard output and error so far

private:
    int port_ = 0;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path dir_;
    std::unique_ptr<TestHttp> http_;
};

}  // namespace brivanta::test
