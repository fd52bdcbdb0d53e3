/*
 * Exercises the HTTP front without a network client: a test builds a Context by hand, passes it to
 * Dispatcher::dispatch, and reads the status, headers and body back from the same object. A route
 * table says which handlers exist and which middleware guards each group, and the dispatcher adds
 * the path prefix and the fallback answers. Most router tests share one small table. Later tests
 * check the API document built from that table, the threads assigned to the application's real
 * routes, and routes declared through http::Routes. JSON answers are compared as exact text where
 * key order matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/routes.hpp"
#include "core/paging.hpp"
#include "http/bind.hpp"
#include "http/dispatcher.hpp"
#include "http/envelope.hpp"
#include "http/list_answers.hpp"
#include "http/swagger.hpp"
#include "support/services.hpp"

using namespace brivanta;

namespace {

// The fixed address matters to the debug-mode test, which looks for its IP part in the printed
// request line. Headers and body start out empty, so a caller needing either must add it before
// dispatch.
http::Context makeRequest(std::string method, std::string path, std::string query = "") {
    http::Context c;
    c.method = std::move(method);
    c.path = std::move(path);
    c.rawQuery = std::move(query);
    c.remoteAddr = "127.0.0.1:5000";
    return c;
}

// parse throws on text that is not JSON, so this suits only enveloped answers; the plain 404 and
// the empty 500 are compared as raw strings instead.
nlohmann::json bodyOf(const http::Context& c) { return nlohmann::json::parse(c.responseBody()); }

// The name must match in exact case and the first match wins. An absent header comes back as an
// empty string, so the two cannot be told apart here.
std::string headerOf(const http::Context& c, const std::string& name) {
    for (const auto& [k, v] : c.responseHeaders())
        if (k == name) return v;
    return {};
}

// A small table shaped like the real one: public, private and console routes.
http::RouteTable sampleRoutes(std::vector<std::string>* trail = nullptr) {
    http::RouteTable t;
    // The trail pointer is copied into the middleware, so the vector behind it has to outlive any
    // table or dispatcher that uses it. Null means that nothing is recorded.
    t.use(http::Group::Private, [trail](http::Context& c) {
        if (trail) trail->push_back("gate");
        if (!c.header("Authorization")) {
            http::NoAuth(c, "未登录或非法访问");
            // The 401 is written first and the chain stopped after it, so a denied caller gets an
            // answer but the handler never adds its own to it.
            c.abort();
        }
    });
    // Checks no credentials itself: for a console route the Private middleware has already run, so
    // a request without Authorization is stopped before it gets here.
    t.use(http::Group::Console, [trail](http::Context&) { if (trail) trail->push_back("console"); });
    t.get("/auth/captcha", http::Group::Public, "AuthApi.Captcha",
          [](http::Context& c) { http::OkWithData(c, Json{{"picPath", "x"}}); });
    // The page and size in the answer are echoed from the bound input, which lets a test prove
    // that the body reached the handler. The json<core::PageInfo>() at the end declares the
    // payload type, from which the API document takes its body schema.
    t.post("/oss/getFileList", http::Group::Private, "OssApi.GetFileList", [](http::Context& c) {
         core::PageInfo page;
         if (auto st = http::bindJson(c, page); !st) return http::FailWithMsg(c, st.error().message);
         http::OkWithData(c, http::pageOf(Json::array(), 0, page.current, page.pageSize));
     }).json<core::PageInfo>();
    // The declared "id" is not read by the handler; it is there for the document test, which
    // expects it as the first parameter of this route.
    t.get("/menu/delete", http::Group::Console, "MenuApi.DeleteMenu",
          [](http::Context& c) { http::OkWithMsg(c, "删除成功"); }).params({"id"});
    t.get("/boom", http::Group::Public, "Test.Boom", [](http::Context&) -> void {
        throw std::runtime_error("handler fault");
    });
    return t;
}

}  // namespace

// Compares whole bodies as strings, because parsing would hide the order of the keys. The first
// case puts "b" before "a" so that output sorted by key would fail. The cases also fix two
// conventions: an ordinary failure is still HTTP 200 with code 7, and only the NoAuth case has
// status 401 and null data where the others without a payload have {}.
TEST(Envelope, HelpersWriteCodeDataMsgInOrder) {
    struct Case {
        std::function<void(http::Context&)> write;
        int status;
        std::string body;
    } cases[] = {
        {[](http::Context& c) { http::OkWithData(c, Json{{"b", 1}, {"a", 2}}); }, 200,
         R"({"code":200,"data":{"b":1,"a":2},"msg":"操作成功"})"},
        {[](http::Context& c) { http::OkWithMsg(c, "已保存"); }, 200, R"({"code":200,"data":{},"msg":"已保存"})"},
        {[](http::Context& c) { http::FailWithMsg(c, "失败"); }, 200, R"({"code":7,"data":{},"msg":"失败"})"},
        {[](http::Context& c) { http::NoAuth(c, "未登录"); }, 401, R"({"code":7,"data":null,"msg":"未登录"})"},
    };
    for (auto& tc : cases) {
        http::Context c;
        tc.write(c);
        EXPECT_EQ(c.status(), tc.status);
        EXPECT_EQ(c.responseBody(), tc.body);
        EXPECT_EQ(headerOf(c, "Content-Type"), "application/json; charset=utf-8");
    }
}

// The handler is registered as /auth/captcha, and the prefix may come with or without slashes at
// either end. "api", "/api" and "/api/" must all lead to /api/auth/captcha, while "" and "/" add
// nothing.
TEST(Router, RoutesLiveUnderThePrefixJoinedWithOneSlash) {
    for (std::string prefix : {"", "/", "/api", "/api/", "api"}) {
        http::Dispatcher d(sampleRoutes(), prefix, {}, false);
        std::string expected = (prefix.empty() || prefix == "/") ? "/auth/captcha" : "/api/auth/captcha";
        auto c = makeRequest("GET", expected);
        d.dispatch(c);
        EXPECT_EQ(c.status(), 200) << "prefix '" << prefix << "'";
        EXPECT_EQ(bodyOf(c)["data"]["picPath"], "x");
    }
}

// Covers an unknown path, a real route asked for without its prefix, and three real paths with the
// wrong method, which give 404 rather than 405. Two of those belong to guarded groups and carry no
// Authorization, yet they answer 404 and not 401, so matching comes before the gate.
TEST(Router, UnknownPathsAndWrongMethodsAnswerPlain404) {
    http::Dispatcher d(sampleRoutes(), "/api", {}, false);
    for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/nothing"}, {"GET", "/auth/captcha"}, {"POST", "/api/menu/delete"},
             {"GET", "/api/oss/getFileList"}, {"DELETE", "/api/auth/captcha"}}) {
        auto c = makeRequest(method, path);
        d.dispatch(c);
        EXPECT_EQ(c.status(), 404) << method << " " << path;
        EXPECT_EQ(c.responseBody(), "404 page not found");
        EXPECT_EQ(headerOf(c, "Content-Type"), "text/plain");
    }
}

TEST(Router, OneTrailingSlashRedirectsToThePathWithoutIt) {
    http::Dispatcher d(sampleRoutes(), "/api", {}, false);
    // The query must survive the redirect: "/api/auth/captcha/" with "a=1" has to point to
    // "/api/auth/captcha?a=1".
    auto get = makeRequest("GET", "/api/auth/captcha/", "a=1");
    d.dispatch(get);
    EXPECT_EQ(get.status(), 301);
    EXPECT_EQ(headerOf(get, "Location"), "/api/auth/captcha?a=1");

    // A POST gets 307, which obliges the client to repeat the same method and body, whereas many
    // clients turn a POST into a GET on 301. The route is private and no credentials are sent, so
    // the redirect is also decided before the gate.
    auto post = makeRequest("POST", "/api/oss/getFileList/");
    d.dispatch(post);
    EXPECT_EQ(post.status(), 307);
    EXPECT_EQ(headerOf(post, "Location"), "/api/oss/getFileList");

    // Only one slash is forgiven. Taking one off here would leave "/api/auth/captcha/", which is
    // still not a route, so the answer is 404 and not a chain of redirects.
    auto twice = makeRequest("GET", "/api/auth/captcha//");
    d.dispatch(twice);
    EXPECT_EQ(twice.status(), 404);
}

TEST(Router, GroupMiddlewareRunsBeforeHandlersAndCanStopThem) {
    std::vector<std::string> trail;
    http::Dispatcher d(sampleRoutes(&trail), "", {}, false);

    auto open = makeRequest("GET", "/auth/captcha");
    d.dispatch(open);
    EXPECT_TRUE(trail.empty());  // public routes pass no middleware

    // Without Authorization the gate answers, and the trail holds just its entry. The null data
    // shows that the body is the gate's and not the handler's.
    auto denied = makeRequest("POST", "/oss/getFileList");
    d.dispatch(denied);
    EXPECT_EQ(denied.status(), 401);
    EXPECT_TRUE(bodyOf(denied)["data"].is_null());
    EXPECT_EQ(trail, std::vector<std::string>{"gate"});

    trail.clear();
    auto allowed = makeRequest("POST", "/oss/getFileList");
    // The name is in lower case on purpose: the gate asks for "Authorization", so the lookup has
    // to ignore case for this request to pass.
    allowed.headers.emplace_back("authorization", "Bearer t");
    allowed.body = R"({"current":2,"pageSize":0})";
    d.dispatch(allowed);
    EXPECT_EQ(allowed.status(), 200);
    auto body = bodyOf(allowed);
    EXPECT_EQ(body["data"]["page"], 2);
    EXPECT_EQ(body["data"]["list"], nlohmann::json::array());
    EXPECT_EQ(body["data"].begin().key(), "list");

    // The trail gathers entries across dispatches, so it is emptied before each request whose
    // order is checked.
    trail.clear();
    auto console = makeRequest("GET", "/menu/delete");
    console.headers.emplace_back("Authorization", "t");
    d.dispatch(console);
    EXPECT_EQ(console.status(), 200);
    // Order matters as well as content: the private gate runs first, then the console middleware,
    // because console routes sit behind both.
    EXPECT_EQ(trail, (std::vector<std::string>{"gate", "console"}));
}

TEST(Router, BindingFailureIsAnsweredAsFailure) {
    http::Dispatcher d(sampleRoutes(), "", {}, false);
    auto c = makeRequest("POST", "/oss/getFileList");
    // Needed to get past the gate, whose refusal also has code 7 and would blur what is being
    // tested.
    c.headers.emplace_back("Authorization", "t");
    // An empty body counts as a binding failure and does not fall back to the defaults of
    // PageInfo. The answer is therefore HTTP 200 with code 7 and an empty object as data.
    c.body = "";
    d.dispatch(c);
    EXPECT_EQ(c.status(), 200);
    EXPECT_EQ(bodyOf(c)["code"], 7);
    EXPECT_EQ(bodyOf(c)["data"], nlohmann::json::object());
}

TEST(Router, AFaultInAHandlerIs500WithoutBodyAndServingGoesOn) {
    http::Dispatcher d(sampleRoutes(), "", {}, false);
    // Capture has to begin before dispatch, since the exception's text is expected on stderr.
    // Fetching the captured text also ends the capture, so it is done before the checks.
    testing::internal::CaptureStderr();
    auto c = makeRequest("GET", "/boom");
    d.dispatch(c);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.status(), 500);
    EXPECT_EQ(c.responseBody(), "");
    EXPECT_NE(err.find("handler fault"), std::string::npos);

    // The same dispatcher is used again, to show that an exception in one handler leaves it able
    // to serve the next request.
    auto next = makeRequest("GET", "/auth/captcha");
    d.dispatch(next);
    EXPECT_EQ(next.status(), 200);
}

// The format of the line is left open: in debug mode only the status, method, quoted path and
// client IP are looked for. With debug off, stdout must stay entirely empty.
TEST(Router, RequestLineIsPrintedOnlyInDebugMode) {
    for (bool debug : {true, false}) {
        http::Dispatcher d(sampleRoutes(), "", {}, debug);
        testing::internal::CaptureStdout();
        auto c = makeRequest("GET", "/auth/captcha");
        d.dispatch(c);
        std::string out = testing::internal::GetCapturedStdout();
        if (debug) {
            EXPECT_NE(out.find("200"), std::string::npos);
            EXPECT_NE(out.find("GET"), std::string::npos);
            EXPECT_NE(out.find("\"/auth/captcha\""), std::string::npos);
            EXPECT_NE(out.find("127.0.0.1"), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// The prefix belongs in basePath alone, so the keys under "paths" are the route paths as
// registered. Payload types and parameter names come from the json and params declarations in the
// sample table, and a public route must carry no "security" entry.
TEST(ApiDocument, DescribesEveryRouteWithItsGroupAndPayload) {
    auto table = sampleRoutes();
    auto doc = nlohmann::json::parse(http::buildApiDocument(table, "/api"));
    EXPECT_EQ(doc["swagger"], "2.0");
    EXPECT_EQ(doc["info"]["title"], "Swagger API接口文档");
    EXPECT_EQ(doc["info"]["version"], "v1.0.0");
    EXPECT_EQ(doc["basePath"], "/api");
    const auto& list = doc["paths"]["/oss/getFileList"]["post"];
    EXPECT_EQ(list["x-group"], "private");
    EXPECT_EQ(list["operationId"], "OssApi.GetFileList");
    EXPECT_EQ(list["parameters"][0]["in"], "body");
    EXPECT_EQ(list["parameters"][0]["schema"]["properties"]["pageSize"]["type"], "integer");
    EXPECT_EQ(doc["paths"]["/menu/delete"]["get"]["x-group"], "console");
    EXPECT_EQ(doc["paths"]["/menu/delete"]["get"]["parameters"][0]["name"], "id");
    EXPECT_FALSE(doc["paths"]["/auth/captcha"]["get"].contains("security"));
}

TEST(ApiDocument, BrowserIsServedAtTheRootWhateverThePrefix) {
    auto table = sampleRoutes();
    // These handlers match by the start of the path and are given to the dispatcher apart from the
    // table, which is why the prefix does not apply to them. The document is built with "/api" all
    // the same, as basePath describes the API routes and not the browser.
    std::vector<http::PrefixHandler> root{
        {"/swagger/", http::swaggerHandler(http::buildApiDocument(table, "/api"), http::findSwaggerAssets())}};
    http::Dispatcher d(table, "/api", std::move(root), false);
    auto index = makeRequest("GET", "/swagger/index.html");
    d.dispatch(index);
    EXPECT_EQ(index.status(), 200);
    EXPECT_NE(index.responseBody().find("doc.json"), std::string::npos);
    auto doc = makeRequest("GET", "/swagger/doc.json");
    d.dispatch(doc);
    EXPECT_EQ(nlohmann::json::parse(doc.responseBody())["basePath"], "/api");
    // The document names the host the client reached the server by; a Host that is not a plain
    // name is left out rather than written into the JSON.
    for (const auto& [hostHeader, named] : {std::pair<std::string, bool>{"api.example:8443", true}, {"a\"b", false}}) {
        auto hosted = makeRequest("GET", "/swagger/doc.json");
        hosted.headers.emplace_back("Host", hostHeader);
        d.dispatch(hosted);
        const auto parsed = nlohmann::json::parse(hosted.responseBody());
        EXPECT_EQ(parsed.contains("host"), named) << hostHeader;
        if (named) {
            EXPECT_EQ(parsed["host"], hostHeader);
        }
    }
    // A path climbing out with ".." names nothing that is served, so it ends as a 404 like any
    // unknown name.
    auto missing = makeRequest("GET", "/swagger/../../etc/passwd");
    d.dispatch(missing);
    EXPECT_EQ(missing.status(), 404);
    auto underPrefix = makeRequest("GET", "/api/swagger/index.html");
    d.dispatch(underPrefix);
    EXPECT_EQ(underPrefix.status(), 404);
}

TEST(Router, RoutesThatCallOutsideServicesRunOnTheirOwnThreads) {
    config::Config cfg;
    cfg.system.routerPrefix = "/api";
    auto services = test::servicesWithoutStores();
    auto dispatcher = app::BuildDispatcher(cfg, *services, false);
    // Paths here have no prefix, to match the table's own entries. Every application route is
    // compared with this list, so a new route that is flagged as calling outside must be added
    // here too, or the test fails.
    const std::set<std::pair<std::string, std::string>> outside{
        {"POST", "/oss/upload"},      {"POST", "/oss/delete"},       {"GET", "/auth/miniLogin"},
        {"GET", "/auth/getPhone"},    {"POST", "/classify/plant"},   {"GET", "/auth/getLocation"},
        {"GET", "/auth/getWeather"}};
    // This table is walked only to learn the routes; the questions go to the dispatcher. It knows
    // them by full path, hence joinPath, so "/oss/upload" is asked for as "/api/oss/upload".
    const auto table = app::Routers(*services);
    for (const auto& r : table.routes()) {
        bool calls = outside.count({r.method, r.path}) > 0;
        EXPECT_EQ(r.callsOutside, calls) << r.method << " " << r.path;
        EXPECT_EQ(dispatcher->target(r.method, http::joinPath("/api", r.path)),
                  calls ? http::Target::Outside : http::Target::Worker)
            << r.path;
    }
    // Each outside service on threads of its own.
    EXPECT_EQ(dispatcher->outsidePools(), 4u);
    // Four routes giving four different pool numbers means that none of these share threads. As
    // there are four pools in all, the other outside routes must fall into one of these, and
    // getPhone is checked to share with miniLogin.
    const std::vector<std::pair<std::string, std::string>> oneOfEach{
        {"POST", "/api/oss/upload"}, {"GET", "/api/auth/miniLogin"}, {"POST", "/api/classify/plant"},
        {"GET", "/api/auth/getWeather"}};
    std::set<size_t> pools;
    for (const auto& [method, path] : oneOfEach) pools.insert(dispatcher->outsidePool(method, path));
    EXPECT_EQ(pools.size(), 4u);
    EXPECT_EQ(dispatcher->outsidePool("GET", "/api/auth/getPhone"), dispatcher->outsidePool("GET", "/api/auth/miniLogin"));
    // Requests that match no route in the table, be it the document browser or an unknown path,
    // are given neither a worker nor an outside pool.
    EXPECT_EQ(dispatcher->target("GET", "/swagger/index.html"), http::Target::Front);
    EXPECT_EQ(dispatcher->target("GET", "/api/no/such"), http::Target::Front);
}

namespace brivanta {
namespace {

// The result shape handed to http::paged: list and total appear under those names in the answer's
// data, and page and pageSize are added from the request.
struct Rows {
    std::vector<std::string> list;
    int64_t total = 0;
};

// Declared routes: the layer binds the input, hands the operation the caller the gate verified,
// and answers what the operation returns with the declared texts.
TEST(DeclaredRoutes, BindCallAndAnswerWithTheDeclaredTexts) {
    http::RouteTable table;
    // Plays the part of the gate by filling in the caller that /write checks. It never aborts, as
    // refusals are tested elsewhere.
    table.use(http::Group::Private, [](http::Context& c) { c.caller = {.verified = true, .id = "u-7", .account = "ops"}; });
    // "T" is put before each operation's name, so "Write" becomes "T.Write", and it is also the
    // tag under which the description is stored.
    http::Routes routes(table, "T", "declared routes");
    routes.post("/write", http::Group::Private, "Write")
        .ok("写入成功")
        .fails({.message = "写入失败", .log = false})
        .json([](const http::Caller& who, const core::IdsReq& in) -> Status {
            // Neither error text reaches the client, which sees only the declared failure message.
            // A lost caller would look like any other failure, so it is the successful case that
            // proves the caller was handed over.
            if (in.ids.empty()) return makeError("nothing to write");
            return who.id == "u-7" && who.console() ? Status{} : makeError("wrong caller");
        });
    // With withCause the binder's message is appended to the declared text, giving "参数错误:json:
    // cannot unmarshal ...". /write declares no such text and so answers the default "请求参数错误".
    routes.post("/read", http::Group::Private, "Read")
        .badInput({.text = "参数错误:", .withCause = true})
        .fails({.message = "读取失败", .log = false})
        .json([](const core::PageInfo& in) { return http::paged(in, Result<Rows>(Rows{{"a", "b"}, 2})); });
    routes.get("/one", http::Group::Public, "One")
        .params({"id"})
        .fails({.message = "没有", .log = false})
        .run([](const http::Query& q) -> Result<std::string> {
            // A missing parameter reads as empty, so /one without a query takes this branch and
            // answers "没有", while id=42 comes back as the string "42".
            if (q["id"].empty()) return makeError("no id");
            return q["id"];
        });
    // The one request sent here has a JSON body and no file part, so the bad-input text is
    // answered and the operation, which would return the size of the file, is not reached.
    routes.post("/upload", http::Group::Public, "Upload")
        .file("file")
        .badInput({.text = "接收文件失败!"})
        .fails({.message = "上传失败", .log = false})
        .run([](const http::FormFile& part) { return Result<int64_t>(int64_t(part.content.size())); });
    http::Dispatcher d(table, "", {}, false);

    struct Case {
        std::string method, path, query, contentType, body, answer;
    } cases[] = {
        {"POST", "/write", "", "application/json", R"({"ids":["x"]})", R"({"code":200,"data":{},"msg":"写入成功"})"},
        {"POST", "/write", "", "application/json", R"({"ids":[]})", R"({"code":7,"data":{},"msg":"写入失败"})"},
        {"POST", "/write", "", "application/json", R"({"ids":"x"})", R"({"code":7,"data":{},"msg":"请求参数错误"})"},
        {"POST", "/read", "", "application/json", R"({"current":2,"pageSize":5})",
         R"({"code":200,"data":{"list":["a","b"],"total":2,"page":2,"pageSize":5},"msg":"操作成功"})"},
        {"POST", "/read", "", "application/json", R"({"current":"2"})",
         R"({"code":7,"data":{},"msg":"参数错误:json: cannot unmarshal string into field current of type integer"})"},
        {"GET", "/one", "id=42", "", "", R"({"code":200,"data":"42","msg":"操作成功"})"},
        {"GET", "/one", "", "", "", R"({"code":7,"data":{},"msg":"没有"})"},
        {"POST", "/upload", "", "application/json", "{}", R"({"code":7,"data":{},"msg":"接收文件失败!"})"},
    };
    for (const auto& k : cases) {
        auto c = makeRequest(k.method, k.path, k.query);
        if (!k.contentType.empty()) c.headers.emplace_back("Content-Type", k.contentType);
        c.body = k.body;
        d.dispatch(c);
        EXPECT_EQ(c.responseBody(), k.answer) << k.method << " " << k.path << " " << k.body;
    }
    // Index 0 is /write, the first route declared. Its texts are kept on the route as well as used
    // in answers, including the default bad-input text that was never set explicitly.
    const auto& write = table.routes()[0];
    EXPECT_EQ(write.handlerName, "T.Write");
    EXPECT_EQ(write.okText, "写入成功");
    EXPECT_EQ(write.failureTexts, std::vector<std::string>{"写入失败"});
    EXPECT_EQ(write.badInputText, "请求参数错误");
    EXPECT_EQ(table.tags().at("T"), "declared routes");
}

}  // namespace
}  // namespace brivanta
