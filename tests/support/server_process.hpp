#pragma once
// The built server as a child process, for what one process cannot show: two processes on
// one database, a start exactly as the scripts do it, signals, descriptor limits.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_http.hpp"

namespace brivanta::test {

class ServerProcess {
public:
    // Writes the config returned for the chosen port to dir/name.yaml, starts the server on
    // it with standard output and error in dir/name.out, and waits until it answers.
    ServerProcess(const std::function<std::string(int port)>& configFor, const std::filesystem::path& dir,
                  const std::string& name);
    // The common case: `yamlWithoutAddr` continues a "system:" section that holds the port.
    ServerProcess(const std::string& yamlWithoutAddr, const std::filesystem::path& dir, const std::string& name);
    ~ServerProcess();  // SIGTERM, then waits
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    TestHttp& http() { return http_; }
    // What the process wrote so far.
    std::string output() const;

private:
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::filesystem::path out_;
    TestHttp http_;
};

}  // namespace brivanta::test
