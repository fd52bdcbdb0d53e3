// The administration console in headless Chromium against the in-process server: captcha
// answers from the test Redis, pictures on s3rver. The browser's side is tests/console/
// (puppeteer-core); screenshots are kept under tests/console-screenshots of the build tree.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "administration/console_menus.hpp"
#include "administration/menu.hpp"
#include "administration/role.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/password.hpp"
#include "identity/user.hpp"
#include "identity/user_role.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

namespace brivanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs a command from the source tree; its exit status, its output in `output`.
int run(const std::string& command, std::string& output) {
    const fs::path log = fs::temp_directory_path() / ("console-browser-" + std::to_string(::getpid()) + ".log");
    const int rc = std::system(("cd '" BRIVANTA_SOURCE_DIR "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Beside the test program: build/<type>/tests/console-screenshots.
fs::path screenshotDir() {
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "console-screenshots";
    fs::create_directories(dir);
    return dir;
}

class ConsoleBrowser : public testing::Test {
protected:
    void SetUp() override {
        redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR") ? std::getenv("BRIVANTA_TEST_REDIS_ADDR") : "";
        if (redis.empty()) GTEST_SKIP() << "Redis is not provided by the test script";
        server = std::make_unique<test::TestServer>(
            test::TestServerOptions{.sqlite = true, .extraYaml = "captcha:\n  store: redis\n"});
        auto role = administration::seedConsoleMenus(server->database());
        ASSERT_TRUE(role.ok()) << role.error().message;
        adminRole = *role;
    }

    // A console account holding `roleId`.
    std::string addAdmin(const std::string& account, const std::string& password, const std::string& roleId) {
        identity::User user;
        user.Account = user.Name = account;
        user.Password = identity::HashPassword(password).value();
        EXPECT_TRUE(db::create(server->database(), user).ok());
        identity::UserRole grant{user.Id, roleId};
        EXPECT_TRUE(db::create(server->database(), grant).ok());
        return user.Id;
    }

    // The sidebar's titles, groups before their pages, as the seeded entries give them.
    std::vector<std::string> seededSidebar() {
        auto entries = db::Query<administration::Menu>(server->database()).order("sort").find().value();
        std::vector<std::string> titles;
        for (const auto& e : entries) titles.push_back(e.Title);
        return titles;
    }

    // Runs the browser's scenario with `setup`; its output.
    std::string runScenario(json setup) {
        setup["url"] = server->baseUrl();
        setup["redis"] = redis;
        setup["shots"] = screenshotDir().string();
        const fs::path file = server->dir() / "console-setup.json";
        std::ofstream(file) << setup.dump();
        std::string output;
        EXPECT_EQ(run("node tests/console/scenario.mjs '" + file.string() + "'", output), 0) << output;
        return output;
    }

    std::string redis, adminRole;
    std::unique_ptr<test::TestServer> server;
};

TEST_F(ConsoleBrowser, SignsInWithTheCaptchaSeesItsSidebarSignsOutAndRefusesMiniProgramTokens) {
    addAdmin("console1", "console-pass-1", adminRole);
    const std::string mini = test::tokenFor("mini-user")[0].second.substr(7);  // after "Bearer "
    const std::string output = runScenario(
        {{"admin", {{"account", "console1"}, {"password", "console-pass-1"}, {"sidebar", seededSidebar()}}},
         {"miniToken", mini}});
    EXPECT_NE(output.find("console scenario passed"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(screenshotDir() / "dashboard-1920x1080.png"));
}

}  // namespace
}  // namespace brivanta
