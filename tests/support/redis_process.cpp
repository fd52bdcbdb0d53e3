/*
 * Runs redis-server as a child that can be killed and started again on the same port and
 * directory. start() forks, executes the server and polls it with PING until it replies; stop()
 * kills and reaps it. pid_ carries the state between them: above zero means a child that has not
 * been reaped yet. Failures in start() are recorded as test failures, not thrown, so the
 * constructor still completes.
 */
#include "support/redis_process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/ports.hpp"

namespace brivanta::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool haveRedisServer() { return ::access(kRedisServer, X_OK) == 0; }

fs::path makeTempDir() {
    // mkdtemp overwrites the X characters in place, so the string must be writable and then holds
    // the real path.
    std::string tmpl = (fs::temp_directory_path() / "brivanta-redis-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Answers something (even an error such as NOAUTH) to a raw PING.
bool answers(int port) {
    // 200 ms each for connecting and for the reply, so one failed probe cannot use up the 10 s of
    // start().
    timeval tv{0, 200000};
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port, tv);
    if (!c) return false;
    bool ok = false;
    if (!c->err) {
        redisSetTimeout(c, tv);
        // A null reply means a broken connection or a timeout; an error reply is not null and
        // counts as an answer.
        auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
        if (r) { ok = true; freeReplyObject(r); }
    }
    redisFree(c);
    return ok;
}

RedisProcess::RedisProcess(std::vector<std::string> extraArgs) : dir_(makeTempDir()), extra_(std::move(extraArgs)) {
    start();
}

RedisProcess::~RedisProcess() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void RedisProcess::start() {
    if (pid_ > 0) return;
    std::vector<std::string> args = {kRedisServer, "--port",       std::to_string(port()),
                                     "--bind",     "127.0.0.1",    "--save",
                                     "",           "--appendonly", "no",
                                     "--dir",      dir_.string(),  "--daemonize",
                                     "no",         "--logfile",    (dir_ / "redis.log").string()};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // These pointers refer into the strings of args, which must not change or go away before
    // execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before the fork so that the child can tell whether its parent died before prctl took
    // effect; the death signal would not come for that case.
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test run
        if (::getppid() != parent) ::_exit(1);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0); ::dup2(devnull, 1); ::dup2(devnull, 2);
        ::execv(kRedisServer, argv.data());
        ::_exit(127);
    }
    ASSERT_GT(pid_, 0);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answers(port())) {
        int status;
        // Reaps a child that ended early, for instance on a bad extra argument, and clears pid_ so
        // that stop() does not signal a stale id.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            FAIL() << "redis-server exited at start";
        }
        // On a timeout pid_ stays set, so the destructor still kills the child.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "redis-server did not come up";
        std::this_thread::sleep_for(20ms);
    }
}


// SIGKILL allows no orderly shutdown, like a crash. Waiting for the child ensures it has let go of
// the port before a new start().
void RedisProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}


}  // namespace brivanta::test
