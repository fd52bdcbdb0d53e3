// The API document as clients read it: every operation says what its data holds and what it
// may answer, the document passes the Swagger 2.0 schema and the lint without a finding, the
// contract check refuses an answer that drifts from it, and a client generated from it calls
// the server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "app/routes.hpp"
#include "core/config.hpp"
#include "http/swagger.hpp"
#include "support/services.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

namespace brivanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The document as the server serves it to a client that reached it at localhost:8888.
std::string document() {
    // Building the document needs the route table and no data, so services without stores are
    // enough.
    auto services = test::servicesWithoutStores();
    return http::buildApiDocument(app::Routers(*services), "", config::Config{}.system.maxPageSize, "localhost:8888");
}

// Runs a shell command from the source tree; its exit status, its output in `output`.
int run(const std::string& command, std::string& output) {
    // The process id keeps test programs running side by side from writing to the same log. Within
    // one process the calls follow each other, and each removes its log.
    const fs::path log = fs::temp_directory_path() / ("api-contract-" + std::to_string(::getpid()) + ".log");
    // The change of directory lets callers name tools and scripts relative to the source tree.
    // Error output joins the normal output, so a failed expectation can print both.
    int rc = std::system(("cd '" BRIVANTA_SOURCE_DIR "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(log);
    // std::system returns a wait status, not an exit code. A command ended by a signal gives -1,
    // which no real exit code (0 to 255) can be mistaken for.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A directory that lives as long as the test's scope and is removed with its contents, also when a
// failed assertion leaves the test early.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("api-contract-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(std::rand()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before a command reads it. Writing the same name again replaces the content.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
};

TEST(ApiContract, EveryOperationDescribesItsDataAndAnswers) {
    const std::string text = document();
    // The contract check of the whole run reads the document from here.
    if (const char* dir = std::getenv("BRIVANTA_CONTRACT_DIR"); dir && *dir) std::ofstream(fs::path(dir) / "doc.json") << text;
    const json doc = json::parse(text);
    std::set<std::string> tags;
    // The declared tags are collected first, so that each operation's tag can be checked against
    // them below.
    for (const auto& t : doc["tags"]) {
        EXPECT_FALSE(t.value("description", "").empty()) << t;
        tags.insert(t["name"].get<std::string>());
    }
    int operations = 0;
    for (const auto& [path, methods] : doc["paths"].items()) {
        for (const auto& [method, op] : methods.items()) {
            ++operations;
            const std::string route = method + " " + path;
            EXPECT_TRUE(tags.count(op["tags"][0].get<std::string>())) << route;
            EXPECT_FALSE(op.value("description", "").empty()) << route;
            const json& ok = op["responses"]["200"]["schema"];
            // The comparison is exact, including the order: a further required member would fail
            // it as well.
            EXPECT_EQ(ok["required"], json({"code", "data", "msg"})) << route;
            EXPECT_TRUE(ok["properties"]["data"].is_object()) << route;
            const std::string group = op["x-group"];
            // The group decides which refusals an operation must list: 401 and 503 for whatever is
            // not public, 403 for the console alone. Comparing with contains() works both ways, so
            // a public route that lists 401 fails too.
            EXPECT_EQ(op["responses"].contains("401"), group != "public") << route;
            EXPECT_EQ(op["responses"].contains("503"), group != "public") << route;
            EXPECT_EQ(op["responses"].contains("403"), group == "console") << route;
            EXPECT_TRUE(op["responses"].contains("431")) << route;
            for (const auto& [status, answer] : op["responses"].items())
                EXPECT_TRUE(answer["headers"].contains("X-Request-Id")) << route << " " << status;
            // Rate limits: every signed-in route, and the public routes that sign in or look up.
            static const std::set<std::string> limitedPublic{"post /auth/login", "get /auth/captcha",
                                                             "get /auth/miniLogin", "get /auth/getLocation",
                                                             "get /auth/getWeather"};
            // A route missing from limitedPublic must not document 429. When a public route gains
            // or loses a limit, that set has to change with it.
            const bool limited = group != "public" || limitedPublic.count(route) > 0;
            EXPECT_EQ(op["responses"].contains("429"), limited) << route;
            if (limited) {
                EXPECT_TRUE(op["responses"]["429"]["headers"].contains("Retry-After")) << route;
            }
        }
    }
    // Adding or removing a route means changing this number. It also guards the loop above, which
    // would pass without checking anything if the document had no paths.
    EXPECT_EQ(operations, 105);

    // Pages, records with their times, nullable lists and input limits, by construction.
    const json& page = doc["paths"]["/plant/page"]["post"]["responses"]["200"]["schema"]["properties"]["data"];
    for (const char* member : {"list", "total", "page", "pageSize"}) EXPECT_TRUE(page["properties"].contains(member));
    EXPECT_EQ(page["properties"]["list"]["type"], "array");
    EXPECT_EQ(page["properties"]["total"]["type"], "integer");
    const json& plant = doc["definitions"]["my_plant"]["properties"];
    EXPECT_EQ(plant["createdAt"]["format"], "date-time");
    EXPECT_EQ(plant["name"]["type"], "string");
    const json& today = doc["paths"]["/plant/todayTask"]["get"]["responses"]["200"]["schema"]["properties"]["data"];
    // Swagger 2.0 has no keyword for null, so a list that may be null is marked with an extension.
    EXPECT_EQ(today["properties"]["list"]["x-nullable"], true);
    const json& pageInput = doc["paths"]["/plant/page"]["post"]["parameters"][0]["schema"]["properties"]["pageSize"];
    // The limit comes from the default configuration that document() passes in, and it must show
    // up in the text clients read.
    EXPECT_NE(pageInput["description"].get<std::string>().find("1000"), std::string::npos);
    // Text stored as sent carries its column's size (the data layer refuses longer text); a
    // password is stored hashed and carries none.
    auto body = [&doc](const char* path) -> const json& {
        // Reaches the fields of a POST body, which must be the first parameter. The explicit
        // return type hands out a reference into doc instead of a copy.
        return doc["paths"][path]["post"]["parameters"][0]["schema"]["properties"];
    };
    EXPECT_EQ(body("/wiki/add")["name"]["maxLength"], 50);
    EXPECT_EQ(body("/post/publish")["content"]["maxLength"], 500);
    EXPECT_EQ(body("/user/save")["account"]["maxLength"], 11);
    EXPECT_FALSE(body("/user/save")["password"].contains("maxLength"));
    // Limits also reach the fields of objects nested in a list.
    EXPECT_EQ(body("/plant/add")["carePlans"]["items"]["properties"]["name"]["maxLength"], 191);
    EXPECT_FALSE(body("/exchange/item/create")["description"].contains("maxLength"));  // long text
    // The description names the messages an operation may fail with, both its own and the general
    // one for bad parameters.
    const std::string described = doc["paths"]["/plant/add"]["post"]["description"];
    EXPECT_NE(described.find("添加失败"), std::string::npos);
    EXPECT_NE(described.find("请求参数错误"), std::string::npos);
}

TEST(ApiContract, DocumentPassesTheSwaggerSchemaAndTheLint) {
    TempDir dir;
    dir.write("doc.json", document());
    std::string output;
    // The severity option makes warnings fail the run as well; by default Spectral fails on errors
    // alone.
    EXPECT_EQ(run("node_modules/.bin/spectral lint --ruleset .spectral.yaml --fail-severity=warn '" +
                      (dir.path / "doc.json").string() + "'",
                  output),
              0)
        << output;
}

TEST(ApiContract, AnAnswerThatDriftsFromTheDocumentFailsTheCheck) {
    TempDir dir;
    dir.write("doc.json", document());
    // Builds one recorded answer as a line of JSON. The body is stored as text inside it, so it is
    // serialised twice.
    auto answer = [](const json& body) {
        return json{{"test", "T.Case"}, {"method", "GET"}, {"path", "/auth/captcha"}, {"status", 200},
                    {"contentType", "application/json; charset=utf-8"}, {"body", body.dump()}}
                   .dump();
    };
    const json good{{"code", 200}, {"data", {{"captchaId", "x"}, {"captcha", "data:"}}}, {"msg", "操作成功"}};
    std::string output;
    // The second answer has another code and an empty data object. It passes although captchaId is
    // missing, so failures are not held to the shape of a success.
    dir.write("answers-1.jsonl", answer(good) + "\n" + answer({{"code", 7}, {"data", json::object()}, {"msg", "m"}}));
    EXPECT_EQ(run("/usr/bin/python3 scripts/check-contract '" + dir.path.string() + "'", output), 0) << output;
    json drifted = good;
    // A number where the document promises a string is the whole drift. The file is then
    // overwritten, leaving this answer as the sole one to check.
    drifted["data"]["captchaId"] = 1;
    dir.write("answers-1.jsonl", answer(drifted));
    EXPECT_EQ(run("/usr/bin/python3 scripts/check-contract '" + dir.path.string() + "'", output), 1) << output;
    // Python also exits with 1 on an uncaught exception, so the status alone proves little. The
    // route and test name in the output show that the drift itself was reported.
    EXPECT_NE(output.find("GET /auth/captcha (T.Case, HTTP 200)"), std::string::npos) << output;
}

TEST(ApiContract, GeneratedTypeScriptClientCallsThreeRoutes) {
    TempDir dir;
    dir.write("doc.json", document());
    // The server runs until the end of the test, so it is still answering while the client script
    // calls it.
    test::TestServer server({.sqlite = true});
    const std::string token = test::tokenFor("ts-client-user")[0].second;
    std::string output;
    EXPECT_EQ(run("tests/client/run '" + (dir.path / "doc.json").string() + "' '" + server.baseUrl() + "' '" + token + "'",
                  output),
              0)
        << output;
    // The summary shows that the three calls returned what was expected: the plant added by the
    // second is the one listed by the third. A script that exited with 0 without calling anything
    // would fail here.
    EXPECT_NE(output.find("captcha, plant added, 1 plant listed"), std::string::npos) << output;
}

}  // namespace
}  // namespace brivanta
