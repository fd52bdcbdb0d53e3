// Users, roles, grants, menus with their trees, and clients, on every engine.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "administration/client_service.hpp"
#include "administration/menu_service.hpp"
#include "administration/role_service.hpp"
#include "app/redis_setup.hpp"
#include "clients/wechat.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"
#include "identity/password.hpp"
#include "identity/user_role.hpp"
#include "identity/user_service.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using administration::Menu;

namespace {

// Each TEST_P below runs once per name. The name reaches TestDatabase through GetParam(), and an
// engine that is not available is skipped rather than failed.
const auto kEngines = testing::Values("sqlite", "pgsql", "mysql");

// Returns null when the variable is unset, which the services treat like an unreachable Redis.
// Tests that need a live one check the same variable and skip themselves.
std::shared_ptr<clients::RedisClient> testRedis() {
    const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!addr) return nullptr;
    config::Redis r;
    r.addr = addr;
    return app::InitRedis(r);
}

// The administration's services on a test database; `redis` may be null (unreachable).
struct Administration {
    // Members are built in the order they are declared, whatever the order of this list. wechat
    // and jwt therefore have to stay declared above users, whose constructor takes both.
    Administration(db::Database& database, std::shared_ptr<clients::RedisClient> redis)
        : wechat(nullptr), jwt(std::move(redis)), users(database, wechat, jwt), roles(database), menus(database),
          clients(database) {}
    wechat::Client wechat;
    identity::JwtService jwt;
    identity::UserService users;
    administration::RoleService roles;
    administration::MenuService menus;
    administration::ClientService clients;
};

// Success becomes an empty string, so comparing the result with a message fails both when the call
// went through and when it was refused for another reason.
std::string failure(const Status& st) { return st ? "" : st.error().message; }

// SetUp makes a database with the server's tables, swaps in a configuration with known JWT
// settings and builds the services on both; TearDown puts the process-wide configuration back. The
// helpers create rows through the services, then read them back with db::Query, because the save
// calls return just a status and no id.
class AdministrationService : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // The skip returns from SetUp at once, so previous and admin stay null. GoogleTest then
        // leaves out the test body but still runs TearDown.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
        previous = core::config();
        // The shared configuration is const, so a copy is edited and installed. Settings other
        // than jwt keep their previous values.
        auto cfg = std::make_shared<config::Config>(*previous);
        cfg->jwt = {.signingKey = "test-signing-key-0123456789abcdef0123456789", .expiresTime = "7d", .bufferTime = "1d", .issuer = "brivanta"};
        core::setConfig(cfg);
        admin = std::make_unique<Administration>(ex(), testRedis());
    }
    void TearDown() override {
        // previous is null when SetUp left before saving it; installing that would wipe the
        // configuration for the tests that follow.
        if (previous) core::setConfig(previous);
    }

    db::Database& ex() { return database->db(); }
    // Reads the row directly rather than through UserService, so a test can examine the stored
    // password hash.
    identity::User userByAccount(const std::string& account) {
        return db::Query<identity::User>(ex()).where("account = ?", account).first().value();
    }
    // The name doubles as the code, and SaveMenu refuses a repeat of either, so a test must give
    // each menu its own name. That uniqueness also makes the lookup by name find the right row.
    std::string menu(const std::string& name, const std::string& parent, int64_t sort, int64_t category = 1) {
        auto st = admin->menus.SaveMenu({.parentId = parent, .category = category, .name = name, .code = name, .sort = sort});
        EXPECT_TRUE(st.ok()) << failure(st);
        return db::Query<Menu>(ex()).where("name = ?", name).first().value().Id;
    }
    // The role has to be saved first: the grant needs its id, which is found again by its unique
    // code.
    std::string role(const std::string& code, std::vector<std::string> menuIds) {
        EXPECT_TRUE(admin->roles.SaveRole({.name = code, .code = code}).ok());
        auto id = db::Query<administration::Role>(ex()).where("code = ?", code).first().value().Id;
        EXPECT_TRUE(admin->roles.GrantMenu({.roleId = id, .menuIds = std::move(menuIds)}).ok());
        return id;
    }
    // Names of a tree as "B,A{C}".
    static std::string shape(const std::vector<Menu>& tree) {
        // Works depth first, keeping the order of the lists. Braces depend on Children having a
        // value, not on its size: a leaf without a list prints as "B", while one with an empty
        // list would print as "B{}".
        std::string out;
        for (const auto& m : tree) {
            out += (out.empty() ? "" : ",") + m.Name;
            if (m.Children) out += "{" + shape(*m.Children) + "}";
        }
        return out;
    }

    // Declared before admin and so destroyed after it: the services were constructed with a
    // reference to this object's database.
    std::unique_ptr<test::TestDatabase> database;
    std::shared_ptr<const config::Config> previous;
    std::unique_ptr<Administration> admin;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(AdministrationEngines, AdministrationService, kEngines);

// Uniqueness is checked on both paths that can set an account, and a refused call must leave the
// stored rows as they were.
TEST_P(AdministrationService, AccountsAreUniqueOnCreateAndUpdateAndEmptyOnesNeverCollide) {
    auto& users = admin->users;
    EXPECT_TRUE(users.SaveUser({.name = "a", .account = "admin", .password = "pw", .nickName = "n"}).ok());
    EXPECT_TRUE(identity::CheckPassword("pw", userByAccount("admin").Password));
    EXPECT_EQ(failure(users.SaveUser({.account = "admin", .password = "x"})), "存在重复Account，请修改Account");
    // Mini-program users have no account: neither they nor a console user without one collide.
    identity::User mini;
    // Inserted with db::create, past SaveUser and its checks. The insert also fills in mini.Id,
    // which the update further down relies on.
    mini.MiniOpenId = "open-1";
    ASSERT_TRUE(db::create(ex(), mini).ok());
    EXPECT_TRUE(users.SaveUser({.name = "empty", .password = "x"}).ok());
    EXPECT_EQ(failure(users.SaveUser({.account = "p1", .password = ""})), "密码不能为空");
    // bcrypt takes at most 72 bytes of input. 73 bytes are refused instead of being cut short, and
    // the next call shows that exactly 72 still pass. The limit counts bytes, so text outside
    // ASCII reaches it with fewer characters.
    EXPECT_EQ(failure(users.SaveUser({.account = "p2", .password = std::string(73, 'x')})),
              "bcrypt: password length exceeds 72 bytes");
    EXPECT_TRUE(users.SaveUser({.account = "p3", .password = std::string(72, 'x')}).ok());
    // Both refusals must come before anything is stored: neither p1 nor p2 may have left a row.
    EXPECT_EQ(db::Query<identity::User>(ex()).where("account IN ?", std::vector<std::string>{"p1", "p2"}).count().value(), 0);

    const identity::User p3 = userByAccount("p3");
    EXPECT_EQ(failure(users.UpdateUser({.id = p3.Id, .account = "admin"})), "存在重复Account，请修改Account");
    // The row is still found under its old account, so the refused update changed nothing there.
    EXPECT_EQ(userByAccount("p3").Id, p3.Id);
    // Updating to an empty account is not a collision, although the user named "empty" has none
    // either.
    EXPECT_TRUE(users.UpdateUser({.id = mini.Id, .account = "", .phone = "", .name = "m"}).ok());
    const identity::User a = userByAccount("admin");
    // Sending a user's own account back is no duplicate: the check has to leave out the row being
    // updated.
    EXPECT_TRUE(users.UpdateUser({.id = a.Id, .account = "admin", .phone = "", .name = "b", .avatarId = ""}).ok());
    const identity::User after = userByAccount("admin");
    EXPECT_EQ(after.Name, "b");
    EXPECT_EQ(after.NickName, "n");  // not one of the four columns
    EXPECT_EQ(after.Password, a.Password);
    // The two calls report a missing user differently: the update has its own message, while the
    // getter passes on the data layer's.
    EXPECT_EQ(failure(users.UpdateUser({.id = "no-such-user", .account = "x"})), "查询用户失败");
    EXPECT_EQ(users.GetUserById("no-such-user").error().message, "record not found");
}

TEST_P(AdministrationService, UserListsMatchAccountAndPhoneLiterallyAndShowNoSecrets) {
    // The three accounts differ just in the middle character. Used as a LIKE pattern, "%" would
    // match all three; taken literally it matches "a%c" alone, hence a total of 1.
    for (const auto& [account, phone] : std::vector<std::pair<std::string, std::string>>{
             {"a%c", "138"}, {"abc", "139"}, {"a_c", "138"}}) {
        ASSERT_TRUE(admin->users.SaveUser({.account = account, .password = "pw", .phone = phone}).ok());
    }
    auto page = admin->users.GetUserList({{.current = 1, .pageSize = 10}, "%", ""});
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->total, 1);
    EXPECT_EQ(page->list[0].Account, "a%c");
    // total counts the matches before paging: two users have phone 138, while a page size of 1
    // returns one of them.
    page = admin->users.GetUserList({{.current = 1, .pageSize = 1}, "", "138"});
    EXPECT_EQ(page->total, 2);
    EXPECT_EQ(page->list.size(), 1u);
    // The secret fields must be missing as keys, not merely empty. avatar is different: it is
    // present and null when the user has none.
    const Json json = db::recordJson(page->list[0]);
    EXPECT_FALSE(json.contains("password"));
    EXPECT_FALSE(json.contains("sessionKey"));
    EXPECT_TRUE(json["avatar"].is_null());
}

TEST_P(AdministrationService, DeletesAndPasswordChangesEndSessionsOrChangeNothing) {
    if (!std::getenv("BRIVANTA_TEST_REDIS_ADDR")) GTEST_SKIP() << "needs the test script's Redis";
    ASSERT_TRUE(admin->users.SaveUser({.account = "boss", .password = "old"}).ok());
    const identity::User boss = userByAccount("boss");
    // Builds claims for the current moment without signing a token. The checks below pass the same
    // token text "t" throughout, so their answers can differ only by the issue time and by what
    // has happened to the user.
    const auto issuedNow = [&] { return identity::issuedAtMicros(identity::NewJWT().CreateClaims({.ID = boss.Id})); };
    const int64_t issued = issuedNow();
    identity::CustomClaims older = identity::NewJWT().CreateClaims({.ID = boss.Id});
    // Without this claim, issuedAtMicros has to fall back to the issue time in whole seconds.
    older.IssuedAtMicros.reset();

    // Without Redis nothing changes.
    Administration cut(ex(), nullptr);
    // This second set of services shares the database but has no Redis, so it cannot end sessions.
    // Both calls must then fail as a whole: the check after them finds the user still present and
    // the old password still valid.
    EXPECT_FALSE(cut.users.ChangePassword({.id = boss.Id, .newPwd = "new"}).ok());
    EXPECT_FALSE(cut.users.DeleteUserByIds({boss.Id}).ok());
    EXPECT_TRUE(identity::CheckPassword("old", userByAccount("boss").Password));

    // Within one second of the token: told apart to the microsecond.
    EXPECT_FALSE(admin->jwt.IsInBlacklist(boss.Id, "t", issued).value());
    EXPECT_TRUE(admin->users.ChangePassword({.id = boss.Id, .newPwd = "new"}).ok());
    EXPECT_TRUE(identity::CheckPassword("new", userByAccount("boss").Password));
    // The change draws a line in time. With a token issued at 10.200 s, a change at 10.300 s and a
    // new token at 10.400 s, the first is refused and the last accepted. The token without
    // microseconds counts as 10.000 s and is refused too.
    EXPECT_TRUE(admin->jwt.IsInBlacklist(boss.Id, "t", issued).value());
    const int64_t fresh = issuedNow();
    EXPECT_FALSE(admin->jwt.IsInBlacklist(boss.Id, "t", fresh).value());
    // A token made without the microsecond claim counts from the start of its second.
    EXPECT_TRUE(admin->jwt.IsInBlacklist(boss.Id, "t", identity::issuedAtMicros(older)).value());
    EXPECT_EQ(failure(admin->users.ChangePassword({.id = boss.Id, .newPwd = ""})), "密码不能为空");
    // An unknown id is not an error here, unlike in UpdateUser.
    EXPECT_TRUE(admin->users.ChangePassword({.id = "no-such-user", .newPwd = "x"}).ok());

    EXPECT_TRUE(admin->users.DeleteUserByIds({boss.Id}).ok());
    EXPECT_EQ(admin->users.GetUserById(boss.Id).error().message, "record not found");
    // A deleted user's tokens are refused whenever they were issued.
    EXPECT_TRUE(admin->jwt.IsInBlacklist(boss.Id, "t", issuedNow()).value());
    // An empty list of ids is accepted and succeeds.
    EXPECT_TRUE(admin->users.DeleteUserByIds({}).ok());
}

TEST_P(AdministrationService, GrantsAreReplacedAsAWholeOrNotAtAll) {
    auto rolesOf = [&](const std::string& user) {
        // A multiset keeps repeated ids, so a duplicate row shows up in the comparison instead of
        // being merged away.
        std::multiset<std::string> ids;
        auto grants = db::Query<identity::UserRole>(ex()).where("user_id = ?", user).find();
        for (const auto& r : grants.value()) ids.insert(r.RoleId);
        return ids;
    };
    auto& users = admin->users;
    // Neither the user "u" nor these roles exist: GrantRole stores the ids without looking them
    // up.
    EXPECT_TRUE(users.GrantRole({.userId = "u", .roleIds = {"r1", "r2"}}).ok());
    EXPECT_TRUE(users.GrantRole({.userId = "u", .roleIds = {"r3"}}).ok());
    EXPECT_EQ(rolesOf("u"), (std::multiset<std::string>{"r3"}));
    // The same role twice is accepted and stored as two rows. Menu grants behave differently, as
    // the end of this test shows.
    EXPECT_TRUE(users.GrantRole({.userId = "u", .roleIds = {"r1", "r1"}}).ok());
    EXPECT_EQ(rolesOf("u"), (std::multiset<std::string>{"r1", "r1"}));
    // An empty list is a valid replacement and takes away whatever was granted.
    EXPECT_TRUE(users.GrantRole({.userId = "u", .roleIds = {}}).ok());
    EXPECT_TRUE(rolesOf("u").empty());

    auto menusOf = [&](const std::string& role) {
        std::multiset<std::string> ids;
        auto grants = db::Query<administration::RoleMenu>(ex()).where("role_id = ?", role).find();
        for (const auto& r : grants.value()) ids.insert(r.MenuId);
        return ids;
    };
    EXPECT_TRUE(admin->roles.GrantMenu({.roleId = "r", .menuIds = {"m1", "m2"}}).ok());
    // The repeated menu makes the grant fail. Since a grant replaces the earlier rows, their
    // removal has to be undone as well: the next check finds m1 and m2 intact and no m3.
    EXPECT_FALSE(admin->roles.GrantMenu({.roleId = "r", .menuIds = {"m3", "m3"}}).ok());
    EXPECT_EQ(menusOf("r"), (std::multiset<std::string>{"m1", "m2"}));
}

TEST_P(AdministrationService, RolesAndClientsAreUniqueByCodeAndUpdatedByTheirNonZeroFields) {
    auto& roles = admin->roles;
    ASSERT_TRUE(roles.SaveRole({.name = "管理员", .code = "admin", .sort = 5}).ok());
    ASSERT_TRUE(roles.SaveRole({.name = "编辑", .code = "editor", .sort = 1}).ok());
    EXPECT_EQ(failure(roles.SaveRole({.name = "x", .code = "admin"})), "存在重复角色");
    const auto id = db::Query<administration::Role>(ex()).where("code = ?", "admin").first().value().Id;
    // An empty string or a zero means "not given", so the code stays "admin" and the sort stays 5.
    // It follows that this call cannot reset a field to zero; UpdateMenu treats its fields the
    // other way round.
    EXPECT_TRUE(roles.UpdateRole({.id = id, .name = "超级管理员", .code = "", .sort = 0}).ok());
    const administration::Role role = roles.GetRoleById(id).value();
    EXPECT_EQ(role.Name, "超级管理员");
    EXPECT_EQ(role.Code, "admin");
    EXPECT_EQ(role.Sort, 5);
    // Menus were not loaded for this role, and the JSON shows that as null rather than as an empty
    // list.
    EXPECT_TRUE(db::recordJson(role)["Menus"].is_null());
    EXPECT_EQ(roles.GetRoleList({{.current = 1, .pageSize = 10}, "admin", ""})->total, 1);
    // The name filter matches a part: "管理" is found inside "超级管理员".
    EXPECT_EQ(roles.GetRoleList({{.current = 1, .pageSize = 10}, "", "管理"})->total, 1);
    EXPECT_EQ(roles.GetRoleList({{.current = 1, .pageSize = 10}, "adm", ""})->total, 0);  // the code is exact
    EXPECT_TRUE(roles.DeleteRoleByIds({id}).ok());
    EXPECT_EQ(roles.GetRoleById(id).error().message, "record not found");

    auto& clients = admin->clients;
    // clientId is the unique code a caller chooses, while Id is the row's own key, which update,
    // get and delete take.
    ASSERT_TRUE(clients.SaveClient({.clientId = "web", .name = "网页", .activeTimeout = 3600}).ok());
    EXPECT_EQ(failure(clients.SaveClient({.clientId = "web"})), "存在重复clientId，请修改clientId");
    const auto cid = db::Query<administration::Client>(ex()).where("client_id = ?", "web").first().value().Id;
    EXPECT_TRUE(clients.UpdateClient({.id = cid, .name = "浏览器", .activeTimeout = 0}).ok());
    const administration::Client client = clients.GetClientById(cid).value();
    EXPECT_EQ(client.Name, "浏览器");
    EXPECT_EQ(client.ActiveTimeout, 3600);
    // The two filters combine: the client id must match exactly, as "we" shows next, and the name
    // may match in part.
    EXPECT_EQ(clients.GetClientList({{.current = 1, .pageSize = 10}, "web", "览"})->total, 1);
    EXPECT_EQ(clients.GetClientList({{.current = 1, .pageSize = 10}, "we", ""})->total, 0);
    EXPECT_TRUE(clients.DeleteClientByIds({cid}).ok());
    EXPECT_EQ(clients.GetClientById(cid).error().message, "record not found");
}

TEST_P(AdministrationService, MenuTreesFollowSortAndParentsAndEditsKeepTheParent) {
    auto& menus = admin->menus;
    // The order matters, since C needs the id of A. B is saved with an empty parent and still
    // appears among the top entries below, so saving treats "" like "0".
    const std::string a = menu("A", "0", 2), b = menu("B", "", 1), c = menu("C", a, 0);
    const std::string d = menu("D", "0", 3, 2);
    // Category 0 means no filter, which is why D of category 2 is included. B comes before A
    // because its sort is 1 against 2.
    auto tree = menus.GetAllMenuTree({.category = 0, .parentId = "0"}).value();
    EXPECT_EQ(shape(tree), "B,A{C},D");
    // A leaf has no list at all, and its JSON says null, not an empty array.
    EXPECT_FALSE(tree[0].Children.has_value());
    EXPECT_TRUE(db::recordJson(tree[1].Children->front())["children"].is_null());
    EXPECT_EQ(shape(menus.GetAllMenuTree({.category = 1, .parentId = "0"}).value()), "B,A{C}");
    // parentId names the node whose descendants are returned; the node itself is left out.
    EXPECT_EQ(shape(menus.GetAllMenuTree({.category = 0, .parentId = a}).value()), "C");
    // Unlike on saving, an empty parent is not read as "0" here and matches nothing.
    EXPECT_TRUE(menus.GetAllMenuTree({.category = 0, .parentId = ""}).value().empty());

    // A repeated name or a repeated code is enough for a refusal, each on its own.
    EXPECT_EQ(failure(menus.SaveMenu({.name = "A", .code = "other"})), "菜单已存在");
    EXPECT_EQ(failure(menus.SaveMenu({.name = "other", .code = "A"})), "菜单已存在");
    EXPECT_TRUE(menus.SaveMenu({.name = "no-code-1"}).ok());  // an empty code matches nothing
    EXPECT_TRUE(menus.SaveMenu({.name = "no-code-2"}).ok());
    EXPECT_EQ(failure(menus.SaveMenu({.parentId = "no-such-menu", .name = "orphan"})), "上级菜单不存在");

    // The request names B as the parent, but the stored parent stays A: an update does not move a
    // menu within the tree.
    EXPECT_TRUE(menus.UpdateMenu({.id = c, .parentId = b, .category = 1, .name = "C2", .sort = 0}).ok());
    const Menu changed = menus.GetMenuById(c).value();
    EXPECT_EQ(changed.ParentId, a);
    EXPECT_EQ(changed.Name, "C2");
    EXPECT_EQ(changed.Code, "");  // every listed column is written
    EXPECT_EQ(failure(menus.UpdateMenu({.id = "no-such-menu"})), "查询菜单失败");

    const std::string r = role("r", {c, a});
    // A still has C below it, so it cannot go first. Deleting C removes its grant as well, which
    // leaves the role with the single row for A; after that A can be deleted.
    EXPECT_EQ(failure(menus.DeleteMenu(a)), "请先删除子菜单");
    EXPECT_EQ(failure(menus.DeleteMenu("no-such-menu")), "菜单记录不存在");
    EXPECT_TRUE(menus.DeleteMenu(c).ok());
    EXPECT_EQ(menus.GetMenuById(c).error().message, "record not found");
    const auto grants = db::Query<administration::RoleMenu>(ex()).where("role_id = ?", r).find().value();
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].MenuId, a);
    EXPECT_TRUE(menus.DeleteMenu(a).ok());
}

// Routes are worked out from the user's roles, those roles' grants and the menus behind them. A
// deleted role, or a menu of another category, drops out along the way.
TEST_P(AdministrationService, UserRoutesAreTheCategoryOneEntriesOfLiveRoles) {
    const std::string a = menu("A", "0", 1), c = menu("C", a, 2), d = menu("D", "0", 3, 2), e = menu("E", d, 4);
    const std::string f = menu("F", "0", 5);
    const std::string r1 = role("r1", {c, d, e}), r2 = role("r2", {a, c}), r3 = role("r3", {f});
    ASSERT_TRUE(admin->roles.DeleteRoleByIds({r3}).ok());
    // Each call replaces the roles of "u", so the cases below do not add up.
    auto routes = [&](std::vector<std::string> roles) {
        EXPECT_TRUE(admin->users.GrantRole({.userId = "u", .roleIds = std::move(roles)}).ok());
        return shape(admin->menus.GetUserRoutes("u").value());
    };
    // r1 grants C, D and E. D drops out for its category, so C and E are left without a parent in
    // the result; they move to the top, ordered by sort 2 and 4, instead of being lost.
    EXPECT_EQ(routes({r1}), "C,E");  // C's parent is not granted, E's is of category 2
    // With A granted through r2, C moves below it. C comes from both r1 and r2 but appears once.
    EXPECT_EQ(routes({r1, r2, r3}), "A{C},E");  // F comes only through a deleted role
    EXPECT_EQ(routes({r3}), "");
    EXPECT_EQ(routes({}), "");
    EXPECT_EQ(db::Query<administration::RoleMenu>(ex()).where("role_id = ?", r3).count().value(), 1);  // the rows stay
}

TEST(AdministrationStatements, AUsersRouteTreeTakesThreeStatementsWhateverItsSize) {
    // At the "info" level each statement is logged to standard output with a "[rows:" mark, which
    // is what the count below relies on.
    test::TestDatabase database("sqlite", "info");
    // Keeps the setup's log out of the test output. GoogleTest allows one capture at a time, so
    // this one has to end before statementsFor starts its own.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database.createServerTables().ok());
    Administration admin(database.db(), nullptr);
    std::vector<std::string> all;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "m" + std::to_string(i);
        // The first ten menus are top entries and the other thirty hang below them by their last
        // digit: m10, m20 and m30 go under m0, so each top entry gets three children.
        const std::string parent = i < 10 ? "0" : all[i % 10];
        ASSERT_TRUE(admin.menus.SaveMenu({.parentId = parent, .category = 1, .name = name, .sort = i}).ok());
        all.push_back(db::Query<Menu>(database.db()).where("name = ?", name).first().value().Id);
    }
    auto grant = [&](const std::string& user, size_t roles, size_t menusEach) {
        std::vector<std::string> ids;
        for (size_t r = 0; r < roles; ++r) {
            const std::string code = user + std::to_string(r);
            EXPECT_TRUE(admin.roles.SaveRole({.code = code}).ok());
            ids.push_back(db::Query<administration::Role>(database.db()).where("code = ?", code).first().value().Id);
            // Odd roles start one menu later. With 39 menus each, even roles hold m0 to m38 and
            // odd ones m1 to m39: together they cover all forty, with heavy overlap. For two or
            // more roles, menusEach may not exceed 39, or the range would run past the end.
            std::vector<std::string> menus(all.begin() + long(r % 2), all.begin() + long(r % 2 + menusEach));
            EXPECT_TRUE(admin.roles.GrantMenu({.roleId = ids.back(), .menuIds = menus}).ok());
        }
        EXPECT_TRUE(admin.users.GrantRole({.userId = user, .roleIds = ids}).ok());
    };
    grant("small", 1, 1);
    grant("large", 20, 39);
    (void)testing::internal::GetCapturedStdout();
    // Only the length of expected counts: it is the number of top entries, so "1" stands for one
    // and the ten digits for ten.
    auto statementsFor = [&](const std::string& user, const std::string& expected) {
        testing::internal::CaptureStdout();
        auto tree = admin.menus.GetUserRoutes(user);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(tree.value().size(), expected.size()) << user;
        size_t n = 0;
        // Stepping one past each hit moves the search on; without it the loop would find the same
        // mark forever.
        for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(statementsFor("small", "1"), 3u);
    EXPECT_EQ(statementsFor("large", "0123456789"), 3u);  // the ten top entries, with all forty below
}
