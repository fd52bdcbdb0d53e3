/*
 * Starts the application in this process from a generated config file in a new directory under
 * /tmp, and takes both down again. The constructor's initialisers run as a chain, in the order in
 * which the header declares the members: directory, config path, YAML text, running app, its port,
 * and last the HTTP client, whose base URL needs that port. The destructor stops the app before it
 * removes the directory with its config, logs and optional SQLite file.
 */
#include "support/test_server.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/logger.hpp"
#include "support/limits_off.hpp"

namespace brivanta::test {

namespace fs = std::filesystem;

namespace {
// The test script's Redis, when it runs one.
std::string redisSection() {
    const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    return addr ? "redis:\n  name: test\n  addr: \"" + std::string(addr) + "\"\n" : "";
}

fs::path makeDirectory() {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/brivanta-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Port 0: the server binds a free port itself, so no other test can take it in between.
std::string configFor(const TestServerOptions& options, const fs::path& dir) {
    // When extraYaml brings its own "redis:" section, the one from the environment is left out, so
    // the file does not hold that key twice.
    std::string yaml =
        "system:\n  addr: 0\n  router-prefix: \"" + options.routerPrefix + "\"\n  db-type: " + options.dbType +
        "\n  admin-addr: \"" + options.adminAddr +
        "\"\n"
        "jwt:\n  signing-key: test-signing-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n"
        "logger:\n  level: " +
        options.logLevel + "\n  director: " + (dir / "log").string() + "\n  format: console\n  retention-day: 0\n" +
        "  access-log: " + (options.accessLog ? "true" : "false") + "\n" +
        (options.extraYaml.find("redis:") == std::string::npos ? redisSection() : "") + options.extraYaml;
    if (options.sqlite)
        yaml += "sqlite:\n  prefix: brivanta_\n  singular: true\n  host: " + dir.string() +
                "\n  db-name: plants\n  max-idle-conns: 4\n" +
                (options.sqlLog ? "  log-mode: info\n  log-structured: true\n" : "  log-mode: silent\n");
    return withLimitsOff(yaml);
}

std::unique_ptr<app::App> startApp(const fs::path& configPath, const std::string& yaml) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before start reads it.
    std::ofstream(configPath) << yaml;
    auto app = app::App::start(configPath.string());
    if (!app) throw std::runtime_error("server did not start: " + app.error().message);
    return std::move(app).value();
}

}  // namespace

TestServer::TestServer(TestServerOptions options)
    : dir_(makeDirectory()),
      configPath_(dir_ / "config.yaml"),
      yaml_(configFor(options, dir_)),
      app_(startApp(configPath_, yaml_)),
      port_(app_->port()),
      http(baseUrl()) {}

TestServer::~TestServer() {
    app_.reset();
    log::install(nullptr);  // later entries must not recreate the removed log directory
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TestServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

int TestServer::adminPort() const { return app_->adminPort(); }

bool TestServer::awaitBackgroundIdle(std::chrono::seconds limit) {
    if (adminPort() == 0) throw std::logic_error("awaitBackgroundIdle needs the admin listener");
    TestHttp admin("http://127.0.0.1:" + std::to_string(adminPort()));
    // Queued is read before running: a task leaves the queue only by starting to run.
    const auto until = std::chrono::steady_clock::now() + limit;
    // The page is read at least once, even with a limit of zero.
    do {
        const std::string page = admin.get("/metrics").body;
        // The space before the 0 and the newline after it pin the whole value: a count of 10 does
        // not match.
        if (page.find("brivanta_background_tasks{state=\"queued\"} 0\n") != std::string::npos &&
            page.find("brivanta_background_tasks{state=\"running\"} 0\n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void TestServer::rewriteConfig(const std::string& yaml) const {
    // The temporary file lies in the same directory, so the rename stays on one file system and a
    // reader finds either the old text or the new. configText() keeps returning the text from the
    // start.
    const fs::path temp = dir_ / "config.yaml.new";
    std::ofstream(temp) << yaml;
    fs::rename(temp, configPath_);
}

}  // namespace brivanta::test
