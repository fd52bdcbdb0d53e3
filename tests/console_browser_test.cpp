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
#include "core/config.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "encyclopedia/wiki.hpp"
#include "identity/password.hpp"
#include "identity/user.hpp"
#include "identity/user_role.hpp"
#include "shop/exchange_item.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

namespace brivanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs a command from the source tree; its exit status, its output in `output`.
int run(const std::string& command, std::string& output) {
    const fs::path log = fs::temp_directory_path() / ("console-browser-" + std::to_string(::getpid()) + ".log");
    const int rc =
        std::system(("cd '" BRIVANTA_SOURCE_DIR "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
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
        // Pictures go to s3rver, whose objects the browser then loads.
        const char* s3 = std::getenv("BRIVANTA_TEST_S3_ENDPOINT");
        if (!s3 || !*s3) GTEST_SKIP() << "s3rver is not provided by the test script";
        saved = core::config();
        auto cfg = std::make_shared<config::Config>(*saved);
        const std::string bucket = std::getenv("BRIVANTA_TEST_S3_BUCKET");
        cfg->system.ossType = "minio";
        cfg->minio = config::Minio{
            s3,    std::getenv("BRIVANTA_TEST_S3_ACCESS_KEY"), std::getenv("BRIVANTA_TEST_S3_SECRET_KEY"), bucket,
            false, "console-" + std::to_string(::getpid()),    std::string("http://") + s3 + "/" + bucket};
        core::setConfig(cfg);
    }
    void TearDown() override {
        if (saved) core::setConfig(saved);
    }

    // A role granting only the entries of `codes`.
    std::string roleWith(const std::string& name, const std::string& code, const std::vector<std::string>& codes) {
        administration::Role role;
        role.Name = name;
        role.Code = code;
        EXPECT_TRUE(db::create(server->database(), role).ok());
        for (const auto& c : codes) {
            auto entry = db::Query<administration::Menu>(server->database()).where("code = ?", c).first();
            EXPECT_TRUE(entry.ok()) << c;
            administration::RoleMenu grant{role.Id, entry->Id};
            EXPECT_TRUE(db::create(server->database(), grant).ok());
        }
        return role.Id;
    }

    // A small PNG picture in the server's directory.
    std::string picture() {
        static const unsigned char png[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
            0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0x68, 0xd8, 0x70, 0x03, 0x00, 0x03, 0x10, 0x01, 0x90, 0x15,
            0x6b, 0xd6, 0xa3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        const fs::path file = server->dir() / "aloe.png";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
        return file.string();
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
        fs::remove_all(screenshotDir());  // only this run's pictures
        setup["shots"] = screenshotDir().string();
        const fs::path file = server->dir() / "console-setup.json";
        std::ofstream(file) << setup.dump();
        std::string output;
        EXPECT_EQ(run("node tests/console/scenario.mjs '" + file.string() + "'", output), 0) << output;
        return output;
    }

    std::string redis, adminRole;
    std::unique_ptr<test::TestServer> server;
    std::shared_ptr<const config::Config> saved;
};

// Signs in with the captcha, sees the sidebar its roles grant, keeps an encyclopedia entry
// (picture, class), a shop item, grants a second administrator's role a menu and sees that
// sidebar change, signs out, refuses a mini-program token; at 1280x800 and 1920x1080, with no
// error in the browser.
TEST_F(ConsoleBrowser, AdministratorsKeepTheCommunityThroughTheirPages) {
    addAdmin("console1", "console-pass-1", adminRole);
    addAdmin("console2", "console-pass-2", roleWith("编辑员", "editor", {"console:dashboard"}));
    const std::string mini = test::tokenFor("mini-user")[0].second.substr(7);  // after "Bearer "
    const std::string output =
        runScenario({{"admin", {{"account", "console1"}, {"password", "console-pass-1"}, {"sidebar", seededSidebar()}}},
                     {"editor",
                      {{"account", "console2"},
                       {"password", "console-pass-2"},
                       {"sidebar", {"仪表盘"}},
                       {"granted", "话题"},
                       {"more", {"社区", "话题"}}}},
                     {"picture", picture()},
                     {"miniToken", mini}});
    EXPECT_NE(output.find("console scenario passed"), std::string::npos) << output;
    for (const char* shot :
         {"dashboard-1280x800", "wiki-1280x800", "shop-item-1280x800", "dashboard-1920x1080", "shop-item-1920x1080"})
        EXPECT_TRUE(fs::exists(screenshotDir() / (std::string(shot) + ".png"))) << shot;
    // What the pages did is in the database.
    EXPECT_EQ(db::Query<encyclopedia::Wiki>(server->database()).count().value(), 0);
    EXPECT_EQ(
        db::Query<shop::ExchangeItem>(server->database()).where("name = ?", std::string("园艺剪刀")).count().value(),
        1);
}

}  // namespace
}  // namespace brivanta
