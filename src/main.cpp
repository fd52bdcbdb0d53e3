#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// --check-config: every problem of the file on standard error, the exit status saying whether
// there was one, so that a unit's ExecStartPre or a deploy script can stop at a bad file.
int checkConfig(const std::string& path) {
    auto problems = brivanta::core::checkConfigFile(path);
    if (!problems) {
        std::fprintf(stderr, "invalid configuration %s: %s\n", path.c_str(), problems.error().message.c_str());
        return 1;
    }
    if (!problems->empty()) {
        std::fputs(brivanta::core::describeProblems(path, *problems).c_str(), stderr);
        return 1;
    }
    std::printf("configuration %s: no problems\n", path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brivanta;
    auto cl = core::parseCommandLine(argc, argv);
    if (cl.exit) return cl.exitStatus;
    if (cl.checkOnly) return checkConfig(cl.configPath);

    // Blocked before any thread starts, so every thread inherits the mask and the signals
    // arrive only where they are awaited below.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // glibc gives threads that allocate at the same time arenas of their own, up to eight per
    // core, and each arena keeps its pages. Requests allocate little, so two arenas per core
    // serve them as fast (measured; one per core slowed the I/O threads) in less memory.
    mallopt(M_ARENA_MAX, 2 * int(std::max(1u, std::thread::hardware_concurrency())));

    auto app = app::App::start(cl.configPath);
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 1;
    }

    int first = 0;
    sigwait(&signals, &first);
    // A second signal ends the process at once, whatever the orderly stop is waiting for.
    std::thread([signals] {
        int second = 0;
        sigwait(&signals, &second);
        std::fprintf(stderr, "second signal %d: ending now\n", second);
        std::_Exit(128 + second);
    }).detach();

    auto grace = std::chrono::seconds(std::max<int64_t>(0, core::config()->system.shutdownGraceSeconds));
    if (!app.value()->shutdown(grace)) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);  // handlers still running must not outlive what they use
    }
    app.value().reset();
    return 0;
}
