#include "support/server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/binaries.hpp"
#include "support/ports.hpp"

extern char** environ;

namespace brivanta::test {

using namespace std::chrono_literals;

ServerProcess::ServerProcess(const std::function<std::string(int port)>& configFor,
                             const std::filesystem::path& dir, const std::string& name)
    : port_(freeLoopbackPort()), out_(dir / (name + ".out")), http_("http://127.0.0.1:" + std::to_string(port_)) {
    const auto config = dir / (name + ".yaml");
    std::ofstream(config) << configFor(port_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string bin = serverBinary(), opt = "-c", path = config.string();
    char* argv[] = {bin.data(), opt.data(), path.data(), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    http_.timeout = 1000ms;
    for (int i = 0; i < 300 && pid_ > 0; ++i) {
        if (http_.get("/auth/captcha").status == 200) {
            ready_ = true;
            break;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // ended at start
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    http_.timeout = 30000ms;
}

ServerProcess::ServerProcess(const std::string& yamlWithoutAddr, const std::filesystem::path& dir,
                             const std::string& name)
    : ServerProcess([&](int port) { return "system:\n  addr: " + std::to_string(port) + "\n" + yamlWithoutAddr; },
                    dir, name) {}

ServerProcess::~ServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::string ServerProcess::output() const {
    std::ifstream in(out_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace brivanta::test
