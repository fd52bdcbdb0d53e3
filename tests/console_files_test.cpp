// The console's files under /console/: its page told where the API is, its modules, the
// libraries named by libraries.txt, and nothing else from the disk.
#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace brivanta {
namespace {

TEST(ConsoleFiles, ServesThePageModulesAndLibrariesOnly) {
    test::TestServer server({.routerPrefix = "/api"});
    auto page = server.http.get("/console/");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.header("Content-Type").value_or(""), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(R"(<meta name="api-base" content="/api">)"), std::string::npos) << page.body;
    EXPECT_EQ(server.http.get("/console/index.html").body, page.body);

    auto bare = server.http.get("/console");
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.header("Location").value_or(""), "/console/");

    struct Case {
        const char* path;
        long status;
        const char* contentType;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"/console/js/main.js", 200, "application/javascript; charset=utf-8"},
             {"/console/css/console.css", 200, "text/css; charset=utf-8"},
             {"/console/lib/vue.js", 200, "application/javascript; charset=utf-8"},
             {"/console/lib/element-plus.js", 200, "application/javascript; charset=utf-8"},
             {"/console/lib/element-plus.css", 200, "text/css; charset=utf-8"},
             {"/console/lib/echarts.js", 200, "application/javascript; charset=utf-8"},
             {"/console/lib/icons.js", 200, "application/javascript; charset=utf-8"},
             // The table itself, the libraries' other files and anything outside the folder stay hidden.
             {"/console/libraries.txt", 404, nullptr},
             {"/console/lib/vue/package.json", 404, nullptr},
             {"/console/../CMakeLists.txt", 404, nullptr},
             {"/console/js/../../CMakeLists.txt", 404, nullptr},
             {"/console/js/", 404, nullptr},
         }) {
        auto r = server.http.get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.contentType) {
            EXPECT_EQ(r.header("Content-Type").value_or(""), c.contentType) << c.path;
            EXPECT_GT(r.body.size(), 100u) << c.path;
        }
    }
    // The API stays under its prefix.
    EXPECT_EQ(server.http.get("/api/auth/captcha").json()["code"], 200);
}

}  // namespace
}  // namespace brivanta
