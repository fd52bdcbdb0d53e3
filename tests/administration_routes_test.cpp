// The /user, /role, /menu and /client routes over HTTP: who may call them, the answers the
// console reads, sessions ended by a delete or a new password, and simultaneous creates (of these
// and of the console's other named records) through two server processes on one database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <thread>

#include "administration/client.hpp"
#include "administration/menu.hpp"
#include "administration/role.hpp"
#include "community/topic.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/captcha.hpp"
#include "identity/user.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"
#include "support/redis_process.hpp"
#include "support/server_pair.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

using test::tokenFor;

test::HeaderList bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Gives each test its own server on SQLite and a console token. The tests that compare exact user
// counts rely on that database starting without users.
class AdministrationRoutes : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test's body, so `server` is not used while it is still
        // null.
        if (!std::getenv("BRIVANTA_TEST_REDIS_ADDR")) GTEST_SKIP() << "needs the test script's Redis";
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true});
        console = tokenFor("console-user", "admin");  // signed with the server's key
    }
    json post(const std::string& path, const json& body, const test::HeaderList& who) {
        return server->http.postJson(path, body, who).json();
    }
    json get(const std::string& path, const test::HeaderList& who) { return server->http.get(path, who).json(); }
    // The token of a password sign-in, or empty.
    std::string signIn(const std::string& account, const std::string& password) {
        // The counter is shared by all tests in the process, so each sign-in has a captcha id of
        // its own and none meets an entry left by an earlier one.
        static int n = 0;
        const std::string id = "admin-captcha-" + std::to_string(++n);
        // The answer is planted in the captcha store before the login sends the same id and
        // answer, so the result of signIn depends on the account and password.
        identity::defaultCaptchaStore().set(id, "1234");
        const json r = post("/auth/login", {{"account", account}, {"password", password}, {"captcha", "1234"}, {"captchaId", id}}, {});
        // A refused login becomes an empty string, which lets tests assert both that a password
        // works and that it no longer does.
        return r["code"] == 200 ? r["data"]["token"].get<std::string>() : "";
    }

    std::unique_ptr<test::TestServer> server;
    test::HeaderList console;
};

}  // namespace

TEST_F(AdministrationRoutes, ConsoleRoutesRefuseMiniProgramTokensAndOwnRoutesServeThem) {
    // The token is made without the "admin" argument that the console token has; that is the
    // difference the routes below must notice.
    const auto mini = tokenFor("mini-user");
    const std::vector<std::pair<std::string, std::string>> consoleRoutes{
        {"POST", "/user/save"}, {"POST", "/user/update"}, {"POST", "/user/getUserList"}, {"POST", "/user/delete"},
        {"GET", "/user/detail?id=x"}, {"POST", "/user/changePassword"}, {"POST", "/user/grantRole"},
        {"POST", "/role/save"}, {"POST", "/role/update"}, {"POST", "/role/getRoleList"}, {"POST", "/role/delete"},
        {"GET", "/role/detail?id=x"}, {"POST", "/role/grantMenu"}, {"POST", "/menu/getAllMenuTree"},
        {"POST", "/menu/save"}, {"POST", "/menu/update"}, {"GET", "/menu/delete?id=x"}, {"GET", "/menu/detail?id=x"},
        {"POST", "/client/save"}, {"POST", "/client/update"}, {"POST", "/client/getClientList"},
        {"POST", "/client/delete"}, {"GET", "/client/detail?id=x"}};
    // Each route is called twice with the same body, first with the mini-program token and then
    // with the console's, so only the caller can explain the different status.
    for (const auto& [method, path] : consoleRoutes) {
        auto r = server->http.request(method, path, "{}", mini);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.json()["msg"], "权限不足") << path;
        // Status 200 shows only that the caller was let in. Many of these calls are still refused
        // inside the answer, for example for the unknown id "x", and that refusal travels in the
        // body's code and msg.
        EXPECT_EQ(server->http.request(method, path, "{}", console).status, 200) << path;
    }
    // The user is stored directly, with a session key, so that the answer below has something it
    // must leave out.
    identity::User user;
    user.Name = "小绿";
    user.MiniOpenId = "open-1";
    user.SessionKey = "secret-session";
    ASSERT_TRUE(db::create(server->database(), user).ok());
    const json info = get("/user/info", tokenFor(user.Id));
    EXPECT_EQ(info["data"]["name"], "小绿");
    EXPECT_FALSE(info["data"].contains("sessionKey"));
    // Searching the whole answer also catches the value under a different key, which the check on
    // "sessionKey" alone would miss.
    EXPECT_FALSE(info.dump().find("secret-session") != std::string::npos);
    // This user was given no role. Both menu routes must still succeed, with null rather than an
    // empty list as data.
    for (const std::string path : {"/menu/route", "/menu/getUserMenuTree"}) {
        const json tree = get(path, tokenFor(user.Id));
        EXPECT_EQ(tree["code"], 200) << path;
        EXPECT_TRUE(tree["data"].is_null()) << path;
    }
}

TEST_F(AdministrationRoutes, ADeletedUserAndATokenFromBeforeANewPasswordAreRefusedAtOnce) {
    EXPECT_EQ(post("/user/save", {{"account", "boss"}, {"password", "old-pw"}, {"name", "老板"}}, console)["msg"],
              "保存用户成功!");
    // A sign-in from before the change is needed: the test is about a token that was valid and
    // stops working, not about one that was refused from the start.
    const std::string before = signIn("boss", "old-pw");
    ASSERT_FALSE(before.empty());
    const std::string id = get("/user/info", bearer(before))["data"]["id"];
    EXPECT_EQ(post("/user/changePassword", {{"id", id}, {"newPwd", "new-pw"}}, console)["msg"], "修改密码成功");
    // The old token is tried straight after the change, without signing in again first, so it is
    // the new password that ended the session.
    auto refused = server->http.get("/user/info", bearer(before));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json()["msg"], "未登录或令牌失效");
    // The old password must fail and the new one work; together with the refused token this shows
    // that the change replaced the password as well as ending the session.
    EXPECT_TRUE(signIn("boss", "old-pw").empty());
    const std::string after = signIn("boss", "new-pw");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(get("/user/info", bearer(after))["data"]["account"], "boss");

    EXPECT_EQ(post("/user/delete", {{"ids", {id}}}, console)["msg"], "删除用户成功!");
    // The token refused here is the one from the new password, which worked a moment ago, so the
    // delete is what ended it. A different route from before shows that the refusal does not
    // depend on /user/info.
    refused = server->http.get("/menu/route", bearer(after));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json()["msg"], "未登录或令牌失效");
}

TEST_F(AdministrationRoutes, AWechatUserNeverBecomesAConsoleUserByAccident) {
    identity::User wechatUser;
    wechatUser.MiniOpenId = "wx-open-1";
    ASSERT_TRUE(db::create(server->database(), wechatUser).ok());
    // The id is read back from the database by open id, because the update cases below must name
    // the stored user.
    const std::string id = db::Query<identity::User>(server->database()).where("mini_open_id = ?", "wx-open-1").first()->Id;
    struct Case {
        std::string path;
        json body;
        std::string msg;
    };
    // Three ways to mix the two kinds of user: giving a stored WeChat user an account, saving a
    // second user with the same open id, and creating one user with both an account and an open
    // id.
    const std::vector<Case> refused{
        {"/user/update", {{"id", id}, {"account", "wx"}, {"name", "n"}}, "微信用户不能设置账号"},
        {"/user/save", {{"miniOpenId", "wx-open-1"}, {"password", "pw"}}, "存在重复miniOpenId，请修改miniOpenId"},
        {"/user/save", {{"account", "both"}, {"miniOpenId", "wx-open-2"}, {"password", "pw"}}, "微信用户不能设置账号"},
    };
    for (const auto& c : refused) EXPECT_EQ(post(c.path, c.body, console)["msg"], c.msg) << c.body.dump();
    // The texts alone would not show that nothing was written. One user means neither refused save
    // stored a row, and the empty account means the refused update changed nothing.
    EXPECT_EQ(db::Query<identity::User>(server->database()).count().value(), 1);
    EXPECT_EQ(db::Query<identity::User>(server->database()).where("id = ?", id).first()->Account, "");
    // Everything else about a WeChat user may still change.
    EXPECT_EQ(post("/user/update", {{"id", id}, {"name", "小绿"}}, console)["msg"], "更新用户成功!");
}

TEST_F(AdministrationRoutes, AnswersCarryTheRoutesTextsAndNeverASecret) {
    struct Case {
        std::string path, body, msg;
    };
    // A body that does not bind: its error's text after each route's prefix.
    const std::vector<Case> unbound{
        {"/user/save", "{\"account\": 1}", "参数错误:"}, {"/user/update", "[]", "参数错误:"},
        {"/role/save", "{\"sort\": \"x\"}", "参数错误"}, {"/menu/save", "{", "参数错误:"},
        {"/menu/update", "{", "参数错误:"}, {"/client/save", "{", ""}, {"/role/grantMenu", "{", ""}};
    // Here `msg` is only the start of the expected text. The answer must begin with it and be
    // longer, so the binding error's own words have to follow.
    for (const auto& c : unbound) {
        const json r = server->http.post(c.path, c.body, console).json();
        EXPECT_EQ(r["code"], 7) << c.path;
        const std::string msg = r["msg"];
        EXPECT_EQ(msg.rfind(c.msg, 0), 0u) << c.path << ": " << msg;
        EXPECT_GT(msg.size(), c.msg.size()) << c.path;
        // An empty prefix matches any text, so for these two routes the test also makes sure that
        // the other routes' prefix is absent.
        if (c.msg.empty()) {
            EXPECT_NE(msg.rfind("参数错误", 0), 0u) << c.path;
        }
    }
    // All four detail routes answer an unknown id with the same text, while deleting an unknown
    // menu has a text of its own.
    for (const std::string path : {"/user/detail?id=none", "/role/detail?id=none", "/menu/detail?id=none",
                                   "/client/detail?id=none"})
        EXPECT_EQ(get(path, console)["msg"], "record not found") << path;
    EXPECT_EQ(get("/menu/delete?id=none", console)["msg"], "菜单记录不存在");
    EXPECT_EQ(post("/user/save", {{"account", "a"}, {"password", ""}}, console)["msg"], "密码不能为空");
    // Longer than the column: refused, and the data layer's text stays in the log.
    const json tooLong = post("/user/save", {{"account", std::string(12, 'a')}, {"password", "x"}}, console);
    // Only the code is fixed here, not the wording; the message must not contain the name of the
    // column that was too long.
    EXPECT_EQ(tooLong["code"], 7);
    EXPECT_EQ(tooLong["msg"].get<std::string>().find("account"), std::string::npos);
    // Neither the empty password nor the overlong account left a row behind. The list below counts
    // on this when it expects a total of 1.
    EXPECT_EQ(db::Query<identity::User>(server->database()).count().value(), 0);

    EXPECT_EQ(post("/user/save", {{"account", "a"}, {"password", "pw"}, {"phone", "1"}}, console)["msg"], "保存用户成功!");
    const json users = post("/user/getUserList", {{"current", 1}, {"pageSize", 10}, {"account", "a"}}, console);
    // An assertion that stops the test, because the first list entry is read below.
    ASSERT_EQ(users["data"]["total"], 1);
    EXPECT_EQ(users["data"]["page"], 1);
    EXPECT_EQ(users["data"]["pageSize"], 10);
    EXPECT_FALSE(users["data"]["list"][0].contains("password"));
    // "$2a$" is how a bcrypt hash begins. Looking through the whole answer finds a hash under any
    // key, not only under "password".
    EXPECT_EQ(users.dump().find("$2a$"), std::string::npos);

    EXPECT_EQ(post("/role/save", {{"name", "管理员"}, {"code", "admin"}}, console)["msg"], "保存角色成功!");
    EXPECT_EQ(post("/role/save", {{"name", "x"}, {"code", "admin"}}, console)["msg"], "存在重复角色");
    const json roles = post("/role/getRoleList", {{"current", 1}, {"pageSize", 10}}, console);
    // The key is spelled with a capital M and must be present even for a role without menus, with
    // null as its value.
    EXPECT_TRUE(roles["data"]["list"][0].contains("Menus"));
    EXPECT_TRUE(roles["data"]["list"][0]["Menus"].is_null());
    EXPECT_EQ(post("/menu/save", {{"name", "A"}, {"code", "a"}}, console)["msg"], "保存菜单成功!");
    // The second save sends no code, so the repeated name alone is enough for the refusal.
    EXPECT_EQ(post("/menu/save", {{"name", "A"}}, console)["msg"], "菜单已存在");
    // The menu was saved without a category or a parent, and is found under category 0 and parent
    // "0", so those are its defaults. A category without menus, like 7 below, answers null and not
    // an empty list.
    const json tree = post("/menu/getAllMenuTree", {{"category", 0}, {"parentId", "0"}}, console);
    ASSERT_EQ(tree["data"].size(), 1u);
    EXPECT_EQ(tree["data"][0]["parentId"], "0");
    EXPECT_TRUE(tree["data"][0]["children"].is_null());
    EXPECT_TRUE(post("/menu/getAllMenuTree", {{"category", 7}, {"parentId", "0"}}, console)["data"].is_null());
    EXPECT_EQ(post("/client/save", {{"clientId", "web"}}, console)["msg"], "保存客户端成功!");
    EXPECT_EQ(post("/client/save", {{"clientId", "web"}}, console)["msg"], "存在重复clientId，请修改clientId");
}

// Redis refusing the writes that end sessions (it still answers the gate's reads): the console
// reads each route's own message, never Redis's words or its address.
TEST(AdministrationRedisFailure, AnswersTheRoutesMessage) {
    if (!test::haveRedisServer()) GTEST_SKIP() << "needs redis-server";
    // The default user may run every command on every key and channel except SET. Reads still
    // work, which separates a failed write from a Redis that cannot be reached.
    test::RedisProcess redis({"--user", "default", "on", "nopass", "~*", "&*", "+@all", "-set"});
    test::TestServer server({.sqlite = true, .extraYaml = "redis:\n  addr: \"" + redis.addr() + "\"\n"});
    const auto console = tokenFor("console-user", "admin");
    // Creating the user must succeed on this Redis too; otherwise the two calls below would fail
    // for the lack of a user and prove nothing.
    ASSERT_EQ(server.http.postJson("/user/save", {{"account", "boss"}, {"password", "pw"}}, console).json()["msg"],
              "保存用户成功!");
    const std::string id = db::Query<identity::User>(server.database()).where("account = ?", "boss").first().value().Id;
    const std::vector<std::pair<std::string, json>> calls{{"/user/changePassword", {{"id", id}, {"newPwd", "x"}}},
                                                          {"/user/delete", {{"ids", {id}}}}};
    // Matched to `calls` by position. The password change comes first and the delete second, so
    // both act on a user who still exists.
    const std::vector<std::string> messages{"修改密码失败!", "删除用户失败!"};
    for (size_t i = 0; i < calls.size(); ++i) {
        const json r = server.http.postJson(calls[i].first, calls[i].second, console).json();
        EXPECT_EQ(r["code"], 7) << calls[i].first;
        EXPECT_EQ(r["msg"], messages[i]) << calls[i].first;
    }
    // The failed delete must leave the user's row in place, so that the answer and the database
    // agree.
    EXPECT_EQ(db::Query<identity::User>(server.database()).where("id = ?", id).count().value(), 1);
}

// ---------------------------------------------------------------- two processes on one database

class AdministrationProcesses : public test::ServerPairTest {};

TEST_P(AdministrationProcesses, SimultaneousCreatesOfOneKeyStoreOneRecord) {
    const auto console = tokenFor("console-user", "admin");

    // One kind of record with a unique key. `body` puts the thread's number in a field outside the
    // key, so the requests differ except for the key they compete for; `stored` counts the rows
    // that hold that key.
    struct Create {
        std::string path, ok, duplicate;
        std::function<json(int)> body;
        std::function<int64_t()> stored;
    };
    auto& ex = database().db();
    const std::vector<Create> creates{
        {"/user/save", "保存用户成功!", "存在重复Account，请修改Account",
         [](int i) { return json{{"account", "same"}, {"password", "pw"}, {"name", "u" + std::to_string(i)}}; },
         [&] { return db::Query<identity::User>(ex).where("account = ?", "same").count().value(); }},
        {"/role/save", "保存角色成功!", "存在重复角色",
         [](int i) { return json{{"code", "same"}, {"name", "r" + std::to_string(i)}}; },
         [&] { return db::Query<administration::Role>(ex).where("code = ?", "same").count().value(); }},
        {"/menu/save", "保存菜单成功!", "菜单已存在",
         [](int i) { return json{{"code", "same"}, {"name", "m" + std::to_string(i)}}; },
         [&] { return db::Query<administration::Menu>(ex).where("code = ?", "same").count().value(); }},
        {"/client/save", "保存客户端成功!", "存在重复clientId，请修改clientId",
         [](int i) { return json{{"clientId", "same"}, {"name", "c" + std::to_string(i)}}; },
         [&] { return db::Query<administration::Client>(ex).where("client_id = ?", "same").count().value(); }},
        {"/topic/add", "添加话题成功", "添加话题失败",
         [](int i) { return json{{"title", "same"}, {"remark", "t" + std::to_string(i)}}; },
         [&] { return db::Query<community::Topic>(ex).where("title = ?", "same").count().value(); }},
        {"/config/level/add", "添加等级配置成功", "添加等级配置失败",
         [](int i) { return json{{"level", 77}, {"title", "l" + std::to_string(i)}}; },
         [&] { return db::Query<rewards::LevelConfig>(ex).where("level = ?", 77).count().value(); }},
        {"/config/badge/add", "添加成功", "添加失败",
         [](int i) { return json{{"groupId", "same"}, {"tier", 2}, {"name", "b" + std::to_string(i)}}; },
         [&] { return db::Query<rewards::BadgeConfig>(ex).where("group_id = ?", "same").count().value(); }},
    };
    for (const auto& create : creates) {
        constexpr int kParallel = 16;
        // Each thread waits here until all 16 have arrived, so the requests overlap instead of
        // running in the order the threads were started.
        std::latch start(kParallel);
        // Sized beforehand so that each thread writes only its own element; no lock is needed, and
        // the vector is read only after the joins.
        std::vector<std::string> answers(kParallel);
        std::vector<std::thread> threads;
        for (int i = 0; i < kParallel; ++i) {
            // `i` is copied because the loop goes on changing it. The rest is captured by
            // reference, which holds because all threads are joined before this pass of the loop
            // ends.
            threads.emplace_back([&, i] {
                auto& server = servers().http(i);
                start.arrive_and_wait();
                answers[i] = server.postJson(create.path, create.body(i), console).json()["msg"].get<std::string>();
            });
        }
        for (auto& t : threads) t.join();
        // Three checks belong together: one row, one success and 15 refusals with the expected
        // text. As 1 + 15 makes 16, an answer with any other text, such as a database error, fails
        // the test.
        EXPECT_EQ(create.stored(), 1) << create.path;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), create.ok), 1) << create.path;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), create.duplicate), kParallel - 1) << create.path;
    }

    // A child saved while its parent is deleted is either refused or keeps the parent alive.
    for (int round = 0; round < 6; ++round) {
        // Each round uses a new parent name, so menus left by earlier rounds cannot cause a
        // duplicate. Several rounds give both orders of the race a chance to occur.
        const std::string name = "parent" + std::to_string(round);
        ASSERT_EQ(servers().one().http().postJson("/menu/save", {{"name", name}}, console).json()["msg"], "保存菜单成功!");
        const std::string parent = db::Query<administration::Menu>(ex).where("name = ?", name).first().value().Id;
        // Two parties: the thread that saves the child on one server and this thread, which
        // deletes the parent on the other.
        std::latch start(2);
        std::string saved;
        std::thread child([&] {
            start.arrive_and_wait();
            saved = servers()
                        .two()
                        .http()
                        .postJson("/menu/save", {{"name", name + "-child"}, {"parentId", parent}}, console)
                        .message();
        });
        start.arrive_and_wait();
        const std::string deleted = servers().one().http().get("/menu/delete?id=" + parent, console).message();
        // `saved` is written by the other thread and may be read only after this join.
        child.join();
        // The database decides which request won, and both messages must then fit that outcome. A
        // surviving parent goes with one child and a refused delete; a deleted parent goes with no
        // child and a refused save.
        const bool parentAlive = db::Query<administration::Menu>(ex).where("id = ?", parent).count().value() == 1;
        const auto children = db::Query<administration::Menu>(ex).where("parent_id = ?", parent).count().value();
        // Whichever came first, the other is refused for it.
        if (parentAlive) {
            EXPECT_EQ(children, 1) << round;
            EXPECT_EQ(saved, "保存菜单成功!") << round;
            EXPECT_EQ(deleted, "请先删除子菜单") << round;
        } else {
            EXPECT_EQ(children, 0) << round;
            EXPECT_EQ(saved, "上级菜单不存在") << round;
            EXPECT_EQ(deleted, "删除菜单成功!") << round;
        }
    }
}

// Runs the test once for each database engine. The engine's name is also the test's suffix, so a
// failure shows which one it happened on.
INSTANTIATE_TEST_SUITE_P(Engines, AdministrationProcesses, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
