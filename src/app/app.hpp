#pragma once
// The start-up sequence, the running server and the orderly stop, shared by the entry point
// and the tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace brivanta::db { class Database; }
namespace brivanta::http { class Server; }

namespace brivanta::app {

class App {
public:
    // Runs the start-up sequence up to and including listening. The error text is what the
    // process prints before it ends.
    static Result<std::unique_ptr<App>> start(const std::string& configPath);
    ~App();

    // The port the server listens on (the one the system picked when `system.addr` is 0).
    uint16_t port() const;
    // The admin listener's port; 0 when there is none.
    uint16_t adminPort() const;
    // Blocks while serving; returns when serving has ended.
    void wait();
    // Stops serving at once.
    void stop();
    // The orderly stop: stop accepting, let requests in flight finish (at most `grace`), stop
    // the background tasks, flush the logs, close the database and Redis. False when requests
    // were still running at the end of the grace period (the caller should then not wait for
    // them).
    bool shutdown(std::chrono::milliseconds grace);

    // Runs `task` every `period` on a thread of its own until shutdown; the first run comes
    // one period after the call.
    void every(std::chrono::milliseconds period, std::function<void()> task);

    http::Server& server();
    // The server's database (the unconfigured stand-in when the configuration names none).
    db::Database& database();

private:
    struct Impl;
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The mode comes from BRIVANTA_MODE: "release" silences the per-request log line.
bool debugMode();

// Raises the soft limit on open descriptors to the hard limit; returns the limit in force.
uint64_t raiseDescriptorLimit();

}  // namespace brivanta::app
