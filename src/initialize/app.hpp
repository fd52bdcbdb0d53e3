#pragma once
// The start-up sequence and the running server, shared by the entry point and the tests.
#include <cstdint>
#include <memory>
#include <string>

#include "global/result.hpp"

namespace brivanta::initialize {

class App {
public:
    // Runs the start-up sequence up to and including listening. The error text is what the
    // process prints before it ends.
    static Result<std::unique_ptr<App>> start(const std::string& configPath);
    ~App();

    uint16_t port() const;
    // Blocks while serving; returns when serving has ended.
    void wait();
    void stop();

private:
    struct Impl;
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The mode comes from BRIVANTA_MODE: "release" silences the per-request log line.
bool debugMode();

}  // namespace brivanta::initialize
