// The list routes' substring filters over HTTP: "%", "_" and "!" match themselves, and a
// filter longer than the column it searches is refused as the route's binding failure on every
// engine (SQLite alone would otherwise fail on a very long pattern and the others answer).
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/query.hpp"
#include "files/oss.hpp"
#include "identity/jwt.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

// Signs its own token through NewJWT instead of calling a login route, and returns it as a ready
// header list that the requests of these tests pass along.
test::HeaderList consoleToken() {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "console-user", .Account = "admin"});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

// Takes a string rather than a char so that a character of several bytes, or its percent escape,
// is repeated whole: "%E5%AD%97" twice gives two encoded characters. Zero times gives an empty
// string.
std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

class ListFilters : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test meets the server
        // pointer while it is still null.
        if (!std::getenv("BRIVANTA_TEST_REDIS_ADDR")) GTEST_SKIP() << "needs the test script's Redis";
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true});
        console = consoleToken();
    }
    std::unique_ptr<test::TestServer> server;
    test::HeaderList console;
};

TEST_F(ListFilters, WildcardsInAFileNameFilterMatchThemselves) {
    // The names differ only in their second character. As a live wildcard, "a%c" or "a_c" would
    // match all four files and give a total of 4 instead of 1.
    for (const std::string name : {"a%c.png", "abc.png", "a_c.png", "a!c.png"}) {
        files::Oss file;
        file.Name = name;
        ASSERT_TRUE(db::create(server->database(), file).ok());
    }
    for (const std::string filter : {"a%c", "a_c", "a!c"}) {
        const json r = server->http.postJson("/oss/getFileList", {{"name", filter}, {"current", 1}, {"pageSize", 10}}, console).json();
        // Asserted, not expected: the next line reads the first element of the list, which has to
        // exist.
        ASSERT_EQ(r["data"]["total"], 1) << filter << ": " << r.dump();
        EXPECT_EQ(r["data"]["list"][0]["name"], filter + ".png");
    }
}

TEST_F(ListFilters, AFilterLongerThanItsColumnIsABindingFailure) {
    struct Route {
        std::string method, path, key;
        // The longest filter the route accepts, counted in characters.
        size_t size;
        std::string failure;  // the route's binding failure, or "" where it shows the binding text
    };
    const std::vector<Route> routes{
        {"POST", "/user/getUserList", "account", 11, ""},
        {"POST", "/user/getUserList", "phone", 20, ""},
        {"POST", "/role/getRoleList", "name", 20, ""},
        {"POST", "/client/getClientList", "name", 50, ""},
        {"POST", "/oss/getFileList", "name", 191, ""},
        {"POST", "/post/page", "title", 100, "请求参数错误"},
        {"POST", "/wiki/page", "name", 50, "请求参数错误"},
        {"POST", "/exchange/item/list", "keyword", 100, "请求参数错误"},
        {"POST", "/exchange/order/list", "keyword", 100, "请求参数错误"},
        {"GET", "/exchange/list", "keyword", 100, "请求参数错误"},
    };
    for (const auto& route : routes) {
        // Characters, not bytes: a Chinese character is three bytes of UTF-8.
        std::vector<size_t> lengths{route.size, route.size + 1};
        // Left out for GET, where 50000 characters of nine escaped bytes each would make a query
        // string of 450,000 bytes.
        if (route.method == "POST") lengths.push_back(50000);
        for (size_t length : lengths) {
            const std::string text = repeated("字", length);
            // Both forms send the same text: the escapes in the GET query are the UTF-8 bytes of
            // the character in the JSON body.
            const auto answer = route.method == "GET"
                                    ? server->http.get(route.path + "?" + route.key + "=" + repeated("%E5%AD%97", length), console)
                                    : server->http.postJson(route.path, {{route.key, text}, {"current", 1}, {"pageSize", 10}}, console);
            const json r = answer.json();
            const std::string where = route.path + " " + route.key + " of " + std::to_string(length);
            // The limit itself is still accepted. For "account" that means 11 characters pass,
            // while 12 and 50000 are refused.
            if (length == route.size) {
                EXPECT_EQ(r["code"], 200) << where << ": " << r.dump().substr(0, 300);
                continue;
            }
            EXPECT_EQ(r["code"], 7) << where;
            const std::string msg = r["msg"];
            // The binding text holds more than the rule that failed, so only that part is looked
            // for; a route with a message of its own must answer exactly that.
            if (route.failure.empty()) {
                EXPECT_NE(msg.find("failed on the 'max' tag"), std::string::npos) << where << ": " << msg;
            } else {
                EXPECT_EQ(msg, route.failure) << where;
            }
        }
    }
}

}  // namespace
