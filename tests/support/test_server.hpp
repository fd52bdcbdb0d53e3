#pragma once
// The real server started in-process on a loopback port it picks itself, with a temporary
// config file.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "support/test_http.hpp"

namespace brivanta::test {

struct TestServerOptions {
    std::string routerPrefix;
    std::string dbType = "sqlite";
    // An SQLite database in the server's temporary directory.
    bool sqlite = false;
    std::string logLevel = "info";
    // host:port of the probes and metrics listener ("127.0.0.1:0": a port it picks); empty: none.
    std::string adminAddr;
    // Further YAML sections appended to the generated file (not system or logger).
    std::string extraYaml;
    // logger.access-log.
    bool accessLog = false;
    // The SQLite database's statements in the SQL log (log-mode info), copied into the
    // application log (log-structured).
    bool sqlLog = false;
};

class TestServer {
public:
    explicit TestServer(TestServerOptions options = {});
    ~TestServer();

    int port() const { return port_; }
    int adminPort() const;  // 0 without an admin listener
    // Waits until the work that follows requests (content checks, recognition stores) has all
    // finished, as the admin listener's metrics tell (it needs `adminAddr`); false when it has
    // not within `limit`.
    bool awaitBackgroundIdle(std::chrono::seconds limit = std::chrono::seconds(60));
    std::string baseUrl() const;
    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& configPath() const { return configPath_; }
    // Replaces the config file by a rename, as an editor would.
    void rewriteConfig(const std::string& yaml) const;
    std::string configText() const { return yaml_; }
    // The database the server opened (the unconfigured stand-in when it names none).
    db::Database& database() { return app_->database(); }

private:
    // In this order: the server starts before its port is read.
    std::filesystem::path dir_, configPath_;
    std::string yaml_;
    std::unique_ptr<app::App> app_;
    int port_;

public:
    TestHttp http;  // aimed at this server
};

}  // namespace brivanta::test
