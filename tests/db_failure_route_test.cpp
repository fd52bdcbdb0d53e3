// Routes whose database fails, on every engine: the caller gets the route's failure message,
// the log gets the database's own text, and business texts such as "record not found" still
// reach the caller.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/database.hpp"
#include "identity/jwt.hpp"
#include "oss_support.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

class DatabaseFailureRoutes : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        server = std::make_unique<test::TestServer>(
            test::TestServerOptions{.dbType = GetParam(), .extraYaml = database->configYaml()});
        auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "user-1"});
        me = {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
    }

    struct Call {
        std::string method, path;
        json body;
        std::string message;  // the route's failure message
    };
    json call(const Call& c) {
        return c.method == "GET" ? server->http.get(c.path, me).json() : server->http.postJson(c.path, c.body, me).json();
    }
    // Every call answers its route's message, and its log entry holds what the database said.
    void expectRouteMessages(const std::vector<Call>& calls, const std::string& inLog) {
        for (const auto& c : calls) {
            test::RecordLogs logs;
            json r = call(c);
            EXPECT_EQ(r["code"], 7) << c.path;
            EXPECT_EQ(r["msg"], c.message) << c.path;
            bool logged = false;
            for (const auto& e : logs->entries()) {
                auto error = e.fields.find("error");
                logged = logged || (error != e.fields.end() && error->second.find(inLog) != std::string::npos);
            }
            EXPECT_TRUE(logged) << c.path << " did not log " << inLog;
        }
    }

    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::TestServer> server;
    test::HeaderList me;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseFailureRoutes, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

TEST_P(DatabaseFailureRoutes, ALookupErrorAnswersTheRouteMessageAndRecordNotFoundStaysVisible) {
    EXPECT_EQ(server->http.get("/oss/getFile?id=no-such-file", me).json()["msg"], "record not found");
    // Refused before the database: the same answer on every engine.
    expectRouteMessages({{"GET", "/oss/getFile?id=%ff%fe", {}, "获取文件详情失败!"}}, "UTF-8");
    // A table gone: the driver's text (with the statement) goes to the log only.
    ASSERT_TRUE(database->db().exec("DROP TABLE brivanta_oss", {}).ok());
    expectRouteMessages({{"GET", "/oss/getFile?id=x", {}, "获取文件详情失败!"}}, "brivanta_oss");
}

TEST_P(DatabaseFailureRoutes, AnOutageAnswersEachRoutesMessage) {
    (void)server->database().close();  // every later lease fails, as in an outage
    expectRouteMessages(
        {
            {"GET", "/oss/getFile?id=x", {}, "获取文件详情失败!"},
            {"POST", "/plant/add", {{"name", "p"}}, "添加失败"},
            {"POST", "/plant/page", {{"current", 1}, {"pageSize", 10}}, "获取植物列表失败"},
            {"GET", "/plant/todayTask", {}, "获取今日任务失败"},
            {"POST", "/plant/completeTask", {{"taskId", "t"}}, "完成任务失败"},
            {"GET", "/config/level/list", {}, "查询等级配置列表失败"},
            {"GET", "/config/badge/tree", {}, "获取数据失败"},
        },
        "database is closed");
}
