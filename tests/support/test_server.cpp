#include "support/test_server.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/logger.hpp"
#include "support/ports.hpp"

namespace brivanta::test {

namespace fs = std::filesystem;

namespace {
// The test script's Redis, when it runs one.
std::string redisSection() {
    const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    return addr ? "redis:\n  name: test\n  addr: \"" + std::string(addr) + "\"\n" : "";
}
}  // namespace

TestServer::TestServer(TestServerOptions options)
    : port_(freeLoopbackPort()), http("http://127.0.0.1:" + std::to_string(port_)) {
    char tmpl[] = "/tmp/brivanta-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    configPath_ = dir_ / "config.yaml";
    yaml_ = "system:\n  addr: " + std::to_string(port_) + "\n  router-prefix: \"" + options.routerPrefix +
            "\"\n  db-type: " + options.dbType + "\n  admin-addr: \"" + options.adminAddr + "\"\n"
            "jwt:\n  signing-key: test-signing-key\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n"
            "logger:\n  level: " + options.logLevel + "\n  director: " + (dir_ / "log").string() +
            "\n  format: console\n  retention-day: 0\n" +
            (options.extraYaml.find("redis:") == std::string::npos ? redisSection() : "") + options.extraYaml;
    if (options.sqlite)
        yaml_ += "sqlite:\n  prefix: brivanta_\n  singular: true\n  host: " + dir_.string() +
                 "\n  db-name: plants\n  log-mode: silent\n  max-idle-conns: 4\n";
    std::ofstream(configPath_) << yaml_;
    auto app = app::App::start(configPath_.string());
    if (!app) throw std::runtime_error("server did not start: " + app.error().message);
    app_ = std::move(app).value();
}

TestServer::~TestServer() {
    app_.reset();
    log::install(nullptr);  // later entries must not recreate the removed log directory
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TestServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestServer::rewriteConfig(const std::string& yaml) const {
    const fs::path temp = dir_ / "config.yaml.new";
    std::ofstream(temp) << yaml;
    fs::rename(temp, configPath_);
}

}  // namespace brivanta::test
