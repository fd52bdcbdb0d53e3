/*
 * Turns each received answer into one JSON line and appends it to a file named after the process
 * id. The directory is read from the environment once, and without it no file is opened. Threads
 * may log at the same time, since a lock keeps their lines whole.
 */
#include "support/answer_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/test_http.hpp"

namespace brivanta::test {

namespace {

// Empty when no test is running, where gtest returns null.
std::string currentTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// The path of a url without scheme, host and query.
std::string pathOf(const std::string& url) {
    std::string path = url;
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find('?'));
}

}  // namespace

void logAnswer(const std::string& method, const std::string& url, const TestResponse& response) {
    static const char* dir = std::getenv("BRIVANTA_CONTRACT_DIR");
    if (!dir || !*dir || response.status == 0) return;
    static std::mutex lock;
    static std::ofstream out(std::string(dir) + "/answers-" + std::to_string(::getpid()) + ".jsonl", std::ios::app);
    nlohmann::json line{{"test", currentTest()},
                        {"method", method},
                        {"path", pathOf(url)},
                        {"status", response.status},
                        {"contentType", response.header("Content-Type").value_or("")},
                        {"body", response.body}};
    // Invalid UTF-8 in a body is replaced, because dump would otherwise throw.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard<std::mutex> hold(lock);
    out << text << '\n';
    out.flush();
}

}  // namespace brivanta::test
