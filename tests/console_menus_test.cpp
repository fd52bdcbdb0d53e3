// brivanta-admin's console menus: seeding creates the entries and the admin role once, keeps
// what administrators changed, restores missing grants, and the first account created gets
// the role.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "administration/console_menus.hpp"
#include "administration/menu.hpp"
#include "administration/role.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "identity/user_role.hpp"
#include "support/binaries.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

namespace brivanta {
namespace {

using administration::Menu;
using administration::Role;
using administration::RoleMenu;

// Runs the real admin program as a child process on the test server's own configuration file, then
// looks at the outcome through the server's database and HTTP routes. The two processes meet only
// in that SQLite database, so a command has to finish before anything is asserted.
class ConsoleMenus : public testing::Test {
protected:
    // Returns the raw status of std::system, which the tests compare only with 0. A non-empty
    // input becomes one line on the command's standard input, as add-user gets its password. The
    // text stands inside single quotes as printf's format, so it must hold no quote, percent sign
    // or backslash.
    int admin(const std::string& args, const std::string& input = "") {
        const std::string cmd = (input.empty() ? "" : "printf '" + input + "\\n' | ") + test::adminBinary() + " -c " +
                                server.configPath().string() + " " + args + " > /dev/null 2>&1";
        return std::system(cmd.c_str());
    }
    int64_t count(auto query) { return query.count().value(); }
    // Needs a seeded database: value() counts on the admin role being there.
    std::string roleId() {
        return db::Query<Role>(server.database()).where("code = ?", std::string("admin")).first().value().Id;
    }
    nlohmann::json routesOf(const std::string& account) {
        auto user = db::Query<identity::User>(server.database()).where("account = ?", account).first().value();
        return server.http.get("/menu/getUserMenuTree", test::tokenFor(user.Id, account)).json();
    }

    test::TestServer server{{.sqlite = true}};
};

TEST_F(ConsoleMenus, SeedingTwiceCreatesOnceKeepsChangesAndRestoresGrants) {
    ASSERT_EQ(admin("seed-console-menus"), 0);
    db::Executor& database = server.database();
    const int64_t entries = count(db::Query<Menu>(database));
    // Only a lower bound, so new pages do not break the test; the number found is the baseline for
    // the second seeding.
    ASSERT_GT(entries, 10);
    EXPECT_EQ(count(db::Query<RoleMenu>(database).where("role_id = ?", roleId())), entries);

    // An administrator renames a page and takes one grant away; seeding again keeps the name,
    // gives the grant back and adds nothing else.
    auto users = db::Query<Menu>(database).where("code = ?", std::string("console:system:users")).first().value();
    // Only the title changes, not the code. Were entries matched by title, the second seeding
    // would add this page again and the count below would be entries + 1.
    ASSERT_TRUE(db::Query<Menu>(database).where("id = ?", users.Id).updates({{"title", std::string("账号")}}).ok());
    ASSERT_TRUE(db::Query<RoleMenu>(database).where("menu_id = ?", users.Id).remove().ok());
    ASSERT_EQ(admin("seed-console-menus"), 0);
    EXPECT_EQ(count(db::Query<Menu>(database)), entries);
    EXPECT_EQ(count(db::Query<Role>(database)), 1);
    EXPECT_EQ(count(db::Query<RoleMenu>(database).where("role_id = ?", roleId())), entries);
    EXPECT_EQ(db::Query<Menu>(database).where("id = ?", users.Id).first().value().Title, "账号");
    EXPECT_EQ(db::Query<Menu>(database).where("id = ?", users.Id).first().value().ParentId,
              db::Query<Menu>(database).where("code = ?", std::string("console:system")).first().value().Id);
}

TEST_F(ConsoleMenus, TheFirstAccountGetsEveryConsolePageAndLaterOnesNothing) {
    // No seeding command comes first: adding the first account must itself bring the entries, the
    // role and the grants.
    ASSERT_EQ(admin("add-user boss", "boss-password"), 0);
    auto tree = routesOf("boss");
    ASSERT_EQ(tree["code"], 200) << tree.dump();
    std::vector<std::string> top;
    for (const auto& e : tree["data"]) top.push_back(e["title"]);
    EXPECT_EQ(top,
              (std::vector<std::string>{"仪表盘", "植物百科", "等级与徽章", "阳光商城", "社区", "文件", "系统管理"}));
    // Index 1 is the second group of the list above, and its pages are nested under children.
    EXPECT_EQ(tree["data"][1]["children"][0]["path"], "/wiki");

    ASSERT_EQ(admin("add-user clerk", "clerk-password"), 0);
    // An account without roles gets null, not an empty array.
    EXPECT_TRUE(routesOf("clerk")["data"].is_null());
    // One link in all, the first account's.
    EXPECT_EQ(count(db::Query<identity::UserRole>(server.database()).where("role_id = ?", roleId())), 1);
    EXPECT_NE(admin("seed-console-menus extra"), 0);  // a command of its own: no further words
}

}  // namespace
}  // namespace brivanta
