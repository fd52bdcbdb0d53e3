// The /topic read routes over HTTP: the list, the page and the detail that the mini program
// reads, newest first, for any signed-in caller.
#include <gtest/gtest.h>

#include "community/topic.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

using test::tokenFor;

std::vector<std::string> titles(const json& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t["title"]);
    return out;
}

// Each test gets a server with a new SQLite database and three topics. They are added through the
// console's route, as a real caller would, and only their creation times are then set directly in
// the database.
class TopicRoutes : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and googletest then leaves the test body out, so no test
        // meets the null server.
        if (!std::getenv("BRIVANTA_TEST_REDIS_ADDR")) GTEST_SKIP() << "needs the test script's Redis";
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true});
        mini = tokenFor("user-1");
        // Added one after the other, each a day later than the one before: the newest is the
        // last; "spring" ended long ago and is listed all the same.
        const std::vector<std::pair<std::string, std::string>> topics{
            {"spring", "2020-03-01 08:00:00"}, {"summer", "2025-06-01 08:00:00"}, {"autumn", "2025-09-01 08:00:00"}};
        for (size_t i = 0; i < topics.size(); ++i) {
            const auto& [title, start] = topics[i];
            json body{{"title", title}, {"startTime", start}, {"endTime", start}, {"remark", "r-" + title}};
            ASSERT_EQ(server->http.postJson("/topic/add", body, tokenFor("admin-1", "admin")).message(),
                      "添加话题成功");
            // Rows added in quick succession could share a creation time and leave their order
            // open. The loop gives day 20000, 20001 and 20002 after db::Time's zero, so "autumn"
            // is the newest.
            const db::Time created = db::Time{} + std::chrono::hours(24 * (20000 + i));
            ASSERT_TRUE(db::Query<community::Topic>(server->database())
                            .where("title = ?", title)
                            .updates({{"created_at", created}})
                            .ok());
        }
    }
    json post(const std::string& path, const std::string& body) {
        // mini holds a single pair, the Authorization header, which is joined here with the
        // content type that the body needs.
        return server->http.post(path, body, {{"Content-Type", "application/json"}, mini[0]}).json();
    }
    json get(const std::string& path) { return server->http.get(path, mini).json(); }
    // Ids are given out by the server, so tests look them up by title.
    std::string idOf(const std::string& title) {
        return db::Query<community::Topic>(server->database()).where("title = ?", title).take().value().Id;
    }

    test::HeaderList mini;
    std::unique_ptr<test::TestServer> server;
};

}  // namespace

TEST_F(TopicRoutes, TheListAndThePagesShowEveryTopicNewestFirst) {
    const json list = get("/topic/list");
    ASSERT_EQ(list["code"], 200) << list.dump();
    EXPECT_EQ(titles(list["data"]["list"]), (std::vector<std::string>{"autumn", "summer", "spring"}));
    const json first = list["data"]["list"][0];
    EXPECT_EQ(first["remark"], "r-autumn");
    EXPECT_EQ(first["id"], idOf("autumn"));
    // The calendar date stays; the time of day is not kept.
    EXPECT_EQ(first["startTime"].get<std::string>().substr(0, 10), "2025-09-01");

    struct Case {
        std::string body;
        std::vector<std::string> titles;
    };
    const std::vector<Case> pages{
        {R"({"current": 1, "pageSize": 2})", {"autumn", "summer"}},
        {R"({"current": 2, "pageSize": 2})", {"spring"}},
        {R"({"current": 3, "pageSize": 2})", {}},
        {R"({"current": 1, "pageSize": 10, "keyword": "summer"})", {"autumn", "summer", "spring"}},  // not a filter
    };
    // With three topics and a page size of 2, page 1 holds two, page 2 the one left over and page
    // 3 none. A page past the end is still a success, and total stays 3 because it counts all
    // topics, not the page's.
    for (const auto& c : pages) {
        const json page = post("/topic/page", c.body);
        ASSERT_EQ(page["code"], 200) << c.body << page.dump();
        EXPECT_EQ(titles(page["data"]["list"]), c.titles) << c.body;
        EXPECT_EQ(page["data"]["total"], 3) << c.body;
        // The answer must repeat the page number and size that were asked for, so the expected
        // values come from the request body itself.
        const json asked = json::parse(c.body);
        EXPECT_EQ(page["data"]["page"], asked["current"]) << c.body;
        EXPECT_EQ(page["data"]["pageSize"], asked["pageSize"]) << c.body;
    }
    // A body that is not JSON and a member of the wrong type get the same message.
    EXPECT_EQ(post("/topic/page", "{")["msg"], "请求参数错误");
    EXPECT_EQ(post("/topic/page", R"({"current": "one"})")["msg"], "请求参数错误");
}

TEST_F(TopicRoutes, TheDetailIsTheTopicOrAFailureAndEveryReadNeedsAToken) {
    const json detail = get("/topic/detail?id=" + idOf("summer"));
    ASSERT_EQ(detail["code"], 200) << detail.dump();
    EXPECT_EQ(detail["data"]["title"], "summer");
    EXPECT_EQ(detail["data"]["remark"], "r-summer");
    EXPECT_EQ(detail["data"]["endTime"].get<std::string>().substr(0, 10), "2025-06-01");

    // A missing id parameter is answered like an unknown id: a failure code in the envelope, not
    // an empty topic.
    for (const std::string path : {"/topic/detail?id=no-such-topic", "/topic/detail"}) {
        const json missing = get(path);
        EXPECT_EQ(missing["code"], 7) << path;
        EXPECT_EQ(missing["msg"], "获取失败") << path;
    }
    // A topic deleted by the console is gone from every read.
    ASSERT_EQ(
        server->http.postJson("/topic/delete", {{"ids", {idOf("summer")}}}, tokenFor("admin-1", "admin")).message(),
        "删除话题成功");
    EXPECT_EQ(titles(get("/topic/list")["data"]["list"]), (std::vector<std::string>{"autumn", "spring"}));

    // "autumn" has not been deleted, so its detail would be found with a token: the 401 can come
    // only from the missing header.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/topic/list"}, {"GET", "/topic/detail?id=" + idOf("autumn")}, {"POST", "/topic/page"}}) {
        // The content type and a JSON body are sent, so that the missing token is the one thing
        // wrong with the request.
        const auto refused = server->http.request(method, path, "{}", {{"Content-Type", "application/json"}});
        EXPECT_EQ(refused.status, 401) << path;
    }
}
