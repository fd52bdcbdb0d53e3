/*
 * Writes a config file into a temporary directory, starts the server there through a shell and
 * waits until it is reachable. The server's output goes to a file, which is read again and again
 * to find the port it announces. The constructor sets port_ and http_ only after a trial
 * connection succeeds. status_ stays empty until the child is reaped, and that decides whether the
 * process may still be signalled during clean-up.
 */
#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/binaries.hpp"
#include "support/limits_off.hpp"
#include "support/ports.hpp"

namespace brivanta::test {

namespace fs = std::filesystem;

namespace {

bool accepts(int port) {
    int fd = connectLoopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// The port named by the start-up banner, which the server prints once it listens when the
// system picked the port.
std::optional<int> announcedPort(const std::string& output) {
    static const std::string label = "默认自动化文档地址:http://127.0.0.1:";
    const auto at = output.find(label);
    if (at == std::string::npos) return std::nullopt;
    // Waits for the text after the port too, so that a half-written banner is not read as a
    // shorter number: "4187" alone gives nothing, "41873/swagger/" gives 41873.
    const auto end = output.find("/swagger/", at);
    if (end == std::string::npos) return std::nullopt;
    return std::stoi(output.substr(at + label.size(), end - at - label.size()));
}

}  // namespace

ServerProcess::ServerProcess(ServerProcessOptions options) {
    char tmpl[] = "/tmp/brivanta-proc-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    if (!options.config.empty()) {
        std::ofstream(dir_ / "config.yaml") << withLimitsOff(options.config);
    } else {
        // The default admin-addr is written only when the caller's keys lack one, so the key does
        // not appear twice.
        std::ofstream(dir_ / "config.yaml")
            << "system:\n  addr: 0\n  db-type: sqlite\n"
            << (options.systemYaml.find("admin-addr") == std::string::npos ? "  admin-addr: \"\"\n" : "")
            << options.systemYaml
            << "jwt:\n  signing-key: process-test-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n"
            << "logger:\n  level: info\n  director: " << (dir_ / "log").string() << "\n  format: console\n"
            << withLimitsOff(options.extraYaml);
    }
    // exec replaces the shell with the server, so pid_ is the server's own and signals and exit
    // status are its own too. Limits set by the prefix carry over.
    const std::string command = options.shellPrefix + " exec '" + serverBinary() + "' -c config.yaml > output.log 2>&1";
    const std::string dir = dir_.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up to 300 rounds of about 50 ms, so some 15 s in all; waitExit serves as the pause and ends
    // the loop at once if the server dies.
    for (int i = 0; i < 300; ++i) {
        if (auto port = announcedPort(output()); port && accepts(*port)) {
            port_ = *port;
            http_ = std::make_unique<TestHttp>(baseUrl());
            return;
        }
        if (waitExit(std::chrono::milliseconds(50))) break;
    }
    // Read before the throw, because the message needs the server's log.
    std::string out = output();
    if (!status_) ::kill(pid_, SIGKILL), waitExit(std::chrono::seconds(5));
    throw std::runtime_error("server process did not start: " + out);
}

ServerProcess::~ServerProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::seconds(5));
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void ServerProcess::signal(int sig) const { ::kill(pid_, sig); }

// A child can be reaped once, so its status is kept and later calls return it at once. Even a
// limit of zero checks the process one time; an empty result means it had not ended in time.
std::optional<int> ServerProcess::waitExit(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Reads the whole file on each call. Until the shell has created it, the result is an empty
// string.
std::string ServerProcess::output() const {
    std::ifstream in(dir_ / "output.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace brivanta::test
