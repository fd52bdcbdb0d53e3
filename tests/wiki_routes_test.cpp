// The /wiki and /wiki-class routes: who may write, how each input is read, the answers' shapes
// and messages; stars through two server processes on one database.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "community/user_star.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "encyclopedia/wiki.hpp"
#include "support/redis_databases.hpp"
#include "support/server_pair.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

using test::tokenFor;

// Fixture for the single-server tests. SetUp starts a server on SQLite with its own Redis section
// and makes two callers' headers: console, which may write, and mini, a signed-in user who may
// not. Requests go through post and get, while picture and newest reach the server's database
// directly for things the answers don't give back.
class WikiRoutes : public testing::Test {
protected:
    void SetUp() override {
        const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        // GTEST_SKIP returns from SetUp at once and gtest then leaves out the test body, so the
        // null server is not used.
        if (!redis) GTEST_SKIP() << "needs the test script's Redis";
        server = std::make_unique<test::TestServer>(
            test::TestServerOptions{.sqlite = true, .extraYaml = test::redisSection(test::RedisDb::WikiRoutes)});
        console = tokenFor("admin-1", "admin");
        mini = tokenFor("user-1");
    }
    // Returns only the parsed body. Checks on the HTTP status have to call server->http directly.
    json post(const std::string& path, const json& body, const test::HeaderList& who) {
        return server->http.postJson(path, body, who).json();
    }
    json get(const std::string& path, const test::HeaderList& who) { return server->http.get(path, who).json(); }
    // The name doubles as the MD5, so give each picture its own name. Callers need the returned Id
    // for ossIds.
    files::Oss picture(const std::string& name) {
        files::Oss f;
        f.Name = name;
        f.MD5 = name;
        EXPECT_TRUE(db::create(server->database(), f).ok());
        return f;
    }
    // Goes by created_at alone, so call it right after the add whose Id is wanted, before another
    // entry is written.
    std::string newest() {
        return db::Query<encyclopedia::Wiki>(server->database()).order("created_at desc").take().value().Id;
    }

    test::HeaderList console, mini;
    std::unique_ptr<test::TestServer> server;
};

}  // namespace

TEST_F(WikiRoutes, WritesNeedAConsoleAccountAndReadsAnySignedInCaller) {
    const std::vector<std::string> writes{"/wiki/add",        "/wiki/update",       "/wiki/delete",
                                          "/wiki/uploadImg",  "/wiki-class/add",    "/wiki-class/update",
                                          "/wiki-class/delete"};
    // One body serves all seven routes. It has no ossIds, which /wiki/uploadImg reports as a bad
    // parameter to a console caller, so the 403 here also shows that permission is checked before
    // the body is read.
    for (const auto& path : writes) {
        auto r = server->http.postJson(path, {{"name", "x"}, {"id", "x"}, {"ids", {"x"}}}, mini);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.json()["msg"], "权限不足") << path;
    }
    // The refusal must come before the write: the refused add left no row.
    EXPECT_EQ(db::Query<encyclopedia::Wiki>(server->database()).count().value(), 0);
    // Without any token the answer is 401, not the 403 given to a signed-in user who lacks the
    // right.
    EXPECT_EQ(server->http.postJson("/wiki/page", {{"current", 1}, {"pageSize", 10}}).status, 401);

    EXPECT_EQ(post("/wiki-class/add", {{"name", "观叶"}}, console)["msg"], "添加百科分类成功");
    const json classes = get("/wiki-class/list", mini);
    ASSERT_EQ(classes["data"]["list"].size(), 1u);
    const std::string cls = classes["data"]["list"][0]["id"];
    EXPECT_TRUE(classes["data"]["list"][0]["oss"].is_null());
    const files::Oss pic = picture("a.png");
    EXPECT_EQ(post("/wiki/add", {{"name", "绿萝"}, {"isHot", 1}, {"ossIds", {pic.Id}}, {"classIds", {cls}}}, console)["msg"],
              "添加百科成功");
    const std::string id = newest();
    // The spaces around the name must not make it count as a new one while 绿萝 exists.
    EXPECT_EQ(post("/wiki/add", {{"name", " 绿萝 "}}, console)["msg"], "添加百科失败");
    // Sends the entry's own name back, which must not count as a duplicate. isHot is left out
    // here, and the page below still expects 1.
    EXPECT_EQ(post("/wiki/update", {{"id", id}, {"name", "绿萝"}, {"height", 30}}, console)["msg"], "修改百科成功");
    EXPECT_EQ(post("/wiki/uploadImg", {{"id", id}, {"ossIds", {"no-such-file"}}}, console)["msg"], "上传失败");
    EXPECT_EQ(post("/wiki/uploadImg", {{"id", id}, {"ossIds", {pic.Id}}}, console)["msg"], "上传成功");
    // Starring is a GET that changes data. It belongs to the caller: hasStar is 1 for user-1 below
    // and 0 for user-2.
    EXPECT_EQ(get("/wiki/star?id=" + id + "&type=1", mini)["msg"], "操作成功");
    EXPECT_EQ(get("/wiki/star?id=no-such-entry&type=1", mini)["msg"], "操作失败");

    // Braces around a single value make a JSON array, so classId is sent as a list holding one id.
    const json page = post("/wiki/page", {{"current", 1}, {"pageSize", 10}, {"classId", {cls}}}, mini);
    EXPECT_EQ(page["code"], 200);
    EXPECT_EQ(page["data"]["total"], 1);
    EXPECT_EQ(page["data"]["page"], 1);
    EXPECT_EQ(page["data"]["pageSize"], 10);
    const json shown = page["data"]["list"][0];
    EXPECT_EQ(shown["name"], "绿萝");
    EXPECT_EQ(shown["height"], 30);
    EXPECT_EQ(shown["isHot"], 1);
    EXPECT_EQ(shown["hasStar"], 1);
    // The same picture came with the add and again with uploadImg, yet it is listed once.
    EXPECT_EQ(shown["imgList"].size(), 1u);
    EXPECT_EQ(shown["classes"][0]["id"], cls);
    // The page leaves relatedWiki null; only the detail answer below carries an array.
    EXPECT_TRUE(shown["relatedWiki"].is_null());
    EXPECT_FALSE(shown.contains("deletedAt"));

    const json detail = get("/wiki/detail?id=" + id, tokenFor("user-2"));
    EXPECT_EQ(detail["data"]["hasStar"], 0);
    EXPECT_TRUE(detail["data"]["relatedWiki"].is_array());
    EXPECT_EQ(get("/wiki/detail?id=no-such-entry", mini)["msg"], "获取失败");

    EXPECT_EQ(post("/wiki/delete", {{"ids", {id}}}, console)["msg"], "删除成功");
    EXPECT_EQ(post("/wiki-class/delete", {{"ids", {cls}}}, console)["msg"], "删除分类成功");
    // The class is already gone, so deleting the same id again fails.
    EXPECT_EQ(post("/wiki-class/delete", {{"ids", {cls}}}, console)["msg"], "删除分类失败");
}

TEST_F(WikiRoutes, EachRouteReadsItsInputWhereThePartSays) {
    // Input that does not bind.
    EXPECT_EQ(post("/wiki/add", {{"isHot", 1}}, console)["msg"], "请求参数错误");
    // Here the id is missing; the cases below send text for a number or leave out ossIds, name or
    // id.
    EXPECT_EQ(post("/wiki/update", {{"name", "x"}}, console)["msg"], "请求参数错误");
    EXPECT_EQ(post("/wiki/page", {{"isHot", "yes"}}, mini)["msg"], "请求参数错误");
    EXPECT_EQ(post("/wiki/uploadImg", {{"id", "x"}}, console)["msg"], "请求参数错误");
    EXPECT_EQ(post("/wiki-class/add", {{"ossId", "x"}}, console)["msg"], "请求参数错误");
    EXPECT_EQ(post("/wiki-class/update", {{"name", "x"}}, console)["msg"], "请求参数错误");

    // A form body serves the entry routes as well as JSON.
    auto form = console;
    form.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // The escapes are the UTF-8 bytes of 文竹, the name the page below must return.
    EXPECT_EQ(server->http.post("/wiki/add", "name=%E6%96%87%E7%AB%B9&isHot=1", form).json()["msg"], "添加百科成功");
    auto formMini = mini;
    formMini.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    const json listed = server->http.post("/wiki/page", "current=1&pageSize=5&isHot=1", formMini).json();
    ASSERT_EQ(listed["data"]["total"], 1);
    EXPECT_EQ(listed["data"]["list"][0]["name"], "文竹");

    // The class page reads the URL query and ignores a JSON body.
    for (const std::string name : {"a", "b", "c"}) post("/wiki-class/add", {{"name", name}}, console);
    // The query and the body disagree on purpose. Three classes at two per page leave one on page
    // 2; had the body won, all three would be listed on page 1.
    const json classes = post("/wiki-class/page?current=2&pageSize=2", {{"current", 1}, {"pageSize", 10}}, mini);
    EXPECT_EQ(classes["data"]["total"], 3);
    EXPECT_EQ(classes["data"]["page"], 2);
    EXPECT_EQ(classes["data"]["pageSize"], 2);
    ASSERT_EQ(classes["data"]["list"].size(), 1u);
    // The first class added comes last: b and c fill page 1.
    EXPECT_EQ(classes["data"]["list"][0]["name"], "a");
    EXPECT_EQ(post("/wiki-class/page?current=x", json::object(), mini)["msg"], "请求参数错误");

    const std::string cls = classes["data"]["list"][0]["id"];
    EXPECT_EQ(post("/wiki-class/update", {{"id", cls}, {"name", "a2"}}, console)["msg"], "修改百科分类成功");
    EXPECT_EQ(get("/wiki-class/detail?id=" + cls, mini)["data"]["name"], "a2");
    EXPECT_EQ(get("/wiki-class/detail?id=none", mini)["msg"], "获取失败");
    EXPECT_EQ(post("/wiki-class/add", {{"name", "b"}}, console)["msg"], "添加百科分类失败");
    // The 300-character name gets past binding and fails later, hence a different message from
    // 请求参数错误.
    EXPECT_EQ(post("/wiki-class/update", {{"id", cls}, {"name", std::string(300, 'x')}}, console)["msg"],
              "修改百科失败");
}

// ---------------------------------------------------------------- two processes on one database

class WikiProcesses : public test::ServerPairTest {};

// Runs once per engine. Each of two users sends 16 simultaneous star requests for one entry, and
// the replies are ignored because only the rows left behind matter.
TEST_P(WikiProcesses, StarsThroughTwoServersLeaveOneRowPerUser) {
    encyclopedia::Wiki wiki;
    wiki.Name = "绿萝";
    ASSERT_TRUE(db::create(database().db(), wiki).ok());

    // The count must equal the number of threads: with fewer arrivals, they would all wait
    // forever. Tokens are made before the wait so the requests start close together.
    std::latch start(32);
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i)
        threads.emplace_back([&, i] {
            const auto who = tokenFor("user-" + std::to_string(i % 2));
            start.arrive_and_wait();
            servers().http(i).get("/wiki/star?id=" + wiki.Id + "&type=1", who);
        });
    // Joining first makes sure every request has finished before the rows are counted.
    for (auto& t : threads) t.join();
    for (const std::string user : {"user-0", "user-1"})
        EXPECT_EQ(db::Query<community::UserStar>(database().db())
                      .where("user_id = ? AND wiki_id = ?", user, wiki.Id)
                      .count()
                      .value(),
                  1)
            << user;
}

// The engine name becomes the test name's suffix, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(WikiEngines, WikiProcesses, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
