// The whole server over loopback, and the process as a deployment starts it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

#include "core/current_config.hpp"
#include "support/binaries.hpp"
#include "support/ports.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using brivanta::test::TestServer;
namespace fs = std::filesystem;

namespace {

// Tests the server in two ways: inside this process through TestServer, which is asked over HTTP,
// and as a separate program started through a shell. The second way goes through runBinary, which
// hands back exit status and printed text together, so a test can check that the process failed
// and also why. Those tests work in a temporary directory that becomes the program's working
// directory, holds the config files they write, and is removed at the end.
struct Run {
    int status;
    std::string output;
};

// Runs the server binary with a time limit; output is stdout and stderr together.
Run runBinary(const std::string& args, const fs::path& cwd, int seconds = 5) {
    // The cd comes first so that relative paths in args, such as "-c missing.yaml", resolve inside
    // cwd. The shell splits args into words, and cwd must hold no single quote.
    std::string cmd = "cd '" + cwd.string() + "' && timeout " + std::to_string(seconds) + " " +
                      test::serverBinary() + " " + args + " 2>&1";
    Run r{0, {}};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    // The pipe is read to its end before pclose waits for the exit; a child blocked on a full pipe
    // would never finish.
    int raw = pclose(p);
    // An exit code is defined just for a normal exit, so death by a signal becomes -1. When
    // timeout stops the program the status is 124, which also differs from 0; the tests therefore
    // look for the message too.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

}  // namespace

TEST(Server, AnswersOverLoopbackWithPrefixAnd404) {
    TestServer server({.routerPrefix = "/api"});
    auto notFound = server.http.get("/api/no/such/route");
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.body, "404 page not found");

    // The documentation pages stay outside the "/api" prefix, while basePath in doc.json below
    // carries it.
    auto index = server.http.get("/swagger/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_NE(index.body.find("swagger-ui-bundle.js"), std::string::npos);
    // The browser's folder with or without its slash leads to the page.
    for (const char* folder : {"/swagger", "/swagger/"}) {
        auto moved = server.http.get(folder);
        EXPECT_EQ(moved.status, 301) << folder;
        EXPECT_EQ(moved.header("Location").value_or(""), "/swagger/index.html") << folder;
    }
    EXPECT_EQ(server.http.get("/swaggerx").status, 404);
    auto bundle = server.http.get("/swagger/swagger-ui-bundle.js");
    EXPECT_EQ(bundle.status, 200);
    EXPECT_GT(bundle.body.size(), 100000u);

    auto doc = server.http.get("/swagger/doc.json").json();
    EXPECT_EQ(doc["info"]["title"], "Swagger API接口文档");
    EXPECT_EQ(doc["info"]["version"], "v1.0.0");
    EXPECT_EQ(doc["basePath"], "/api");
}

TEST(Server, ConfigEditsReachSettingsReadAtUseButNotThePort) {
    TestServer server;
    std::string yaml = server.configText();
    const test::HeldPort other;
    // The lengths cover the searched texts exactly: "addr: 0" has 7 characters, "issuer: brivanta"
    // 16. Had find missed, replace would throw std::out_of_range.
    yaml.replace(yaml.find("addr: 0"), 7, "addr: " + std::to_string(other.port()));
    yaml.replace(yaml.find("issuer: brivanta"), 16, "issuer: edited");
    testing::internal::CaptureStdout();
    server.rewriteConfig(yaml);
    // Polls until the edit shows up, for at most 3000 × 10 ms = 30 s, and stops as soon as it
    // does.
    for (int i = 0; i < 3000 && core::config()->jwt.issuer != "edited"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(core::config()->jwt.issuer, "edited");
    EXPECT_EQ(server.http.get("/swagger/doc.json").status, 200);  // still on the old port
}

TEST(ServerProcess, StartFailuresEndTheProcessWithTheirMessages) {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char tmpl[] = "/tmp/brivanta-proc-XXXXXX";
    fs::path dir = mkdtemp(tmpl);

    auto missing = runBinary("-c missing.yaml", dir);
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("正在使用命令行的 '-c' 参数传递的值, config 的路径为 missing.yaml"), std::string::npos);
    EXPECT_NE(missing.output.find("fatal error config file: "), std::string::npos);

    auto noOption = runBinary("", dir);
    EXPECT_NE(noOption.status, 0);
    EXPECT_NE(noOption.output.find("配置文件路径不存在, 使用默认配置文件路径: config-dev.yaml"), std::string::npos);
    EXPECT_NE(noOption.output.find("fatal error config file: "), std::string::npos);

    // Valid YAML whose addr is not a number: reading succeeds and the conversion to settings
    // fails. The temporary stream closes at the end of the statement, before the program reads the
    // file.
    std::ofstream(dir / "wrong.yaml") << "system:\n  addr: eighty\n";
    auto wrong = runBinary("-c wrong.yaml", dir);
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.output.find("fatal error unmarshal config: "), std::string::npos);

    auto usage = runBinary("-x", dir);
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.output.find("choose config file"), std::string::npos);
    fs::remove_all(dir);
}

TEST(ServerProcess, PortInUseIsLoggedAndEndsWithFailureStatus) {
    TestServer holder;  // keeps the port busy
    char tmpl[] = "/tmp/brivanta-proc-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "c.yaml") << "jwt:\n  signing-key: a-signing-key-of-thirty-two-bytes-or-more\nsystem:\n  addr: " << holder.port()
                                  << "\nlogger:\n  director: log\n  log-in-console: true\n";
    auto run = runBinary("-c c.yaml", dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("HTTP server stopped"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("默认自动化文档地址:http://127.0.0.1:" + std::to_string(holder.port()) +
                              "/swagger/index.html"),
              std::string::npos);
    fs::remove_all(dir);
}
