// /auth/getLocation and /auth/getWeather against a fake AMap web service on loopback: the exact
// queries, the decoding of its answers, the refusals before any call and the answer cache.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clients/amap.hpp"
#include "support/fake_service.hpp"
#include "support/redis_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The slash is there to be escaped: the queries below must carry it as %2F.
const std::string kKey = "amap-key/1";

// The HTTP status is 200 even for an error body, so a test that expects a failure from such a
// reply proves that the body itself was judged.
test::FakeResponse reply(const json& body) { return {200, "application/json", {}, body.dump()}; }

// A status other than "1" changes only the status, info and infocode. The component stays usable,
// so a refusal can come only from those members.
json regeo(const json& component, const std::string& status = "1") {
    return {{"status", status},
            {"info", status == "1" ? "OK" : "INVALID_USER_KEY"},
            {"infocode", status == "1" ? "10000" : "10001"},
            {"regeocode", {{"formatted_address", "北京市东城区东华门街道"}, {"addressComponent", component}}}};
}

// Member names as the service spells them, all in lower case; the route answers some of them in
// another spelling, such as reportTime for reporttime.
const json kLive = {{"province", "北京"},      {"city", "东城区"},        {"adcode", "110101"},
                    {"weather", "晴"},         {"temperature", "3"},      {"winddirection", "西北"},
                    {"windpower", "≤3"},       {"humidity", "20"},        {"reporttime", "2024-01-01 12:00:00"}};

// Puts lives in unchanged, so a caller can pass a list, an empty list or null. The count stays "1"
// in each case.
json weather(const json& lives) { return {{"status", "1"}, {"count", "1"}, {"info", "OK"}, {"infocode", "10000"}, {"lives", lives}}; }

class LocationRoutes : public testing::Test {
protected:
    // Called by each test instead of SetUp, because the settings differ; until then the server
    // pointer is null. The extra text lands inside the amap section, so its lines need two spaces
    // of indent to belong there and a line break at the end.
    void start(const std::string& extraYaml = "") {
        server = std::make_unique<test::TestServer>(test::TestServerOptions{
            .extraYaml = "amap:\n  web-service-key: \"" + kKey + "\"\n" + extraYaml + "service-hosts:\n  amap: \"" +
                         amapFake.baseUrl() + "\"\n"});
    }
    // The query is appended as it stands, without escaping, so malformed numbers reach the route
    // unchanged.
    json location(const std::string& query) { return server->http.get("/auth/getLocation" + query).json(); }
    json weatherOf(const std::string& adcode) { return server->http.get("/auth/getWeather?adcode=" + adcode).json(); }
    size_t calls(const char* path) { return amapFake.requests("GET", path).size(); }

    // Declared before the server and therefore destroyed after it, so the fake service outlives
    // the server that calls it.
    test::FakeService amapFake;
    std::unique_ptr<test::TestServer> server;
};

}  // namespace

TEST_F(LocationRoutes, ACoordinateIsSentInSinglePrecisionAndItsCityAnswered) {
    start("  cache-seconds: 0\n");
    amapFake.reply("GET", amap::kRegeoPath, reply(regeo({{"city", "北京市"}, {"adcode", "110101"}, {"province", "北京市"}})));
    const json got = location("?longitude=116.397128&latitude=39.916527");
    EXPECT_EQ(got["code"], 200) << got.dump();
    EXPECT_EQ(got["data"].dump(), R"({"adcode":"110101","city":"北京市"})");
    const auto sent = amapFake.requests("GET", amap::kRegeoPath);
    ASSERT_EQ(sent.size(), 1u);
    // A float near 116 moves in steps of about 0.0000076, so 116.397128 becomes 116.397125, while
    // 39.916527 keeps its digits. The comma and the slash of the key are escaped.
    EXPECT_EQ(sent[0].query, "key=amap-key%2F1&location=116.397125%2C39.916527");
}

TEST_F(LocationRoutes, CityMembersAsListsTextsOrOtherKindsDecideTheAnswer) {
    // The cases all ask for the same coordinate, so with the cache on, the first success would
    // answer the later ones.
    start("  cache-seconds: 0\n");
    struct Case {
        json answer;
        json data;  // null: the failure
    };
    // A text counts as it is and a list by its first text; an empty list or null gives an empty
    // text. Member names match in any case. A number, alone or in a list, fails the answer.
    const std::vector<Case> cases{
        {regeo({{"city", json::array()}, {"adcode", "110101"}}), {{"adcode", "110101"}, {"city", ""}}},
        {regeo({{"city", {"北京市", "天津市"}}, {"adcode", {"110101"}}}), {{"adcode", "110101"}, {"city", "北京市"}}},
        {regeo({{"CITY", "上海市"}, {"AdCode", "310101"}}), {{"adcode", "310101"}, {"city", "上海市"}}},
        {regeo({{"city", nullptr}, {"adcode", "110101"}}), {{"adcode", "110101"}, {"city", ""}}},
        {regeo({{"city", 110}, {"adcode", "110101"}}), nullptr},
        {regeo({{"city", {1, 2}}, {"adcode", "110101"}}), nullptr},
        {regeo({{"township", {{"a", 1}}}, {"city", "北京市"}}), nullptr},  // any member fails the whole answer
        {regeo({{"city", "北京市"}, {"adcode", "110101"}}, "0"), nullptr},
        {json{{"status", "1"}, {"regeocode", json::array()}}, nullptr},
        {json("not an object"), nullptr},
    };
    for (const auto& c : cases) {
        amapFake.reply("GET", amap::kRegeoPath, reply(c.answer));
        const json got = location("?longitude=116.4&latitude=39.9");
        if (c.data.is_null()) {
            EXPECT_EQ(got["code"], 7) << c.answer.dump();
            EXPECT_EQ(got["msg"], "获取位置信息失败") << c.answer.dump();
            EXPECT_EQ(got["data"], json::object());
        } else {
            EXPECT_EQ(got["data"], c.data) << c.answer.dump();
        }
    }
    // An HTTP error and a 200 whose body is not JSON end in the same message as an unusable
    // answer.
    for (auto failing : {test::FakeResponse{500, "text/plain", {}, "oops"}, test::FakeResponse{200, "text/html", {}, "<html>"}}) {
        amapFake.reply("GET", amap::kRegeoPath, failing);
        EXPECT_EQ(location("?longitude=116.4&latitude=39.9")["msg"], "获取位置信息失败") << failing.body;
    }
}

TEST_F(LocationRoutes, UnusableCoordinatesFailBeforeAnyCall) {
    start();
    // Zero counts as missing, however it is written. The others are empty, absent, not a finite
    // number, followed by stray characters, outside 180 or 90 degrees, or too large for single
    // precision, as 1e39 is.
    for (const char* query : {"?longitude=116.4&latitude=0", "?longitude=116.4&latitude=0.0", "?longitude=-0&latitude=39.9",
                              "?longitude=&latitude=39.9", "?latitude=39.9", "?longitude=abc&latitude=39.9",
                              "?longitude=116.4&latitude=NaN", "?longitude=inf&latitude=39.9", "?longitude=180.5&latitude=39.9",
                              "?longitude=116.4&latitude=-90.01", "?longitude=116.4&latitude=1e39", "?longitude=116.4x&latitude=39.9"}) {
        const json got = location(query);
        EXPECT_EQ(got["code"], 7) << query;
        EXPECT_EQ(got["msg"], "获取位置信息失败") << query;
    }
    // A failed call would give the same message, so only the empty request log shows that these
    // were refused beforehand.
    EXPECT_TRUE(amapFake.requests().empty());
}

TEST_F(LocationRoutes, WeatherSendsTheAreaCodeAndAnswersTheFirstLiveReport) {
    start("  cache-seconds: 0\n");
    // Differs from the first report in its city, so the answer shows which of the two was taken.
    json second = kLive;
    second["city"] = "西城区";
    amapFake.reply("GET", amap::kWeatherPath, reply(weather({kLive, second})));
    const json got = weatherOf("110101");
    EXPECT_EQ(got["code"], 200) << got.dump();
    EXPECT_EQ(got["data"].dump(),
              R"({"adcode":"110101","city":"东城区","humidity":"20","province":"北京","reportTime":"2024-01-01 12:00:00",)"
              R"("temperature":"3","weather":"晴","windDirection":"西北","windPower":"≤3"})");
    const auto sent = amapFake.requests("GET", amap::kWeatherPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "city=110101&extensions=base&key=amap-key%2F1&output=json");

    json listed = kLive;
    listed["temperature"] = json::array({"3"});  // weather members are plain texts only
    // No report, null instead of a list, a member of the wrong kind, and an error status: each
    // must fail although the HTTP status is 200.
    const std::vector<json> failing{weather(json::array()), weather(nullptr), weather({listed}),
                                    json{{"status", "0"}, {"info", "INVALID_USER_KEY"}, {"infocode", "10001"}}};
    for (const auto& answer : failing) {
        amapFake.reply("GET", amap::kWeatherPath, reply(answer));
        const json failed = weatherOf("110101");
        EXPECT_EQ(failed["code"], 7) << answer.dump();
        EXPECT_EQ(failed["msg"], "获取天气信息失败") << answer.dump();
    }
    // Taken after the failing answers above, which did reach the service; the codes below must add
    // nothing to it.
    const size_t before = calls(amap::kWeatherPath);
    EXPECT_EQ(weatherOf("")["msg"], "获取天气信息失败");
    EXPECT_EQ(server->http.get("/auth/getWeather").json()["msg"], "获取天气信息失败");
    EXPECT_EQ(weatherOf(std::string(100, '1'))["msg"], "获取天气信息失败");
    EXPECT_EQ(weatherOf("11%ff01")["msg"], "获取天气信息失败");  // bytes that are not text
    EXPECT_EQ(calls(amap::kWeatherPath), before);
}

// The cache in this process, then shared through Redis when the test script provides one.
class LocationCache : public LocationRoutes, public testing::WithParamInterface<std::string> {};

// Names the runs after their store; without this gtest would number them.
INSTANTIATE_TEST_SUITE_P(Stores, LocationCache, testing::Values("process", "redis"),
                         [](const auto& info) { return info.param; });

TEST_P(LocationCache, SuccessfulAnswersAreReusedUntilTheyExpireAndFailuresNever) {
    std::string redis;
    if (GetParam() == "redis") {
        const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        if (!addr) GTEST_SKIP() << "needs the test script's Redis";
        redis = test::redisSection(test::RedisDb::LocationCache);
    }
    // The cache setting goes first, while the amap section is still open. For the process store
    // the Redis text is empty.
    start("  cache-seconds: 1\n" + redis);
    // A code of its own per run: entries of an earlier run in a shared Redis do not count.
    const std::string adcode = std::to_string(100000 + std::chrono::steady_clock::now().time_since_epoch().count() % 899999);
    // The report carries the code of this run, so the answers below can be matched to it.
    json live = kLive;
    live["adcode"] = adcode;
    amapFake.reply("GET", amap::kWeatherPath, reply(weather(json::array({live}))));
    EXPECT_EQ(weatherOf(adcode)["data"]["adcode"], adcode);
    // Asked again within the second, so it comes from the cache and the count stays at 1.
    EXPECT_EQ(weatherOf(adcode)["data"]["adcode"], adcode);
    EXPECT_EQ(calls(amap::kWeatherPath), 1u);
    std::this_thread::sleep_for(2100ms);  // past the one second of the setting
    EXPECT_EQ(weatherOf(adcode)["data"]["adcode"], adcode);
    EXPECT_EQ(calls(amap::kWeatherPath), 2u);

    // Failures are asked again.
    const std::string other = adcode + "9";
    // The seventh digit makes this code differ from the one cached above, so that entry cannot
    // answer for it.
    amapFake.reply("GET", amap::kWeatherPath, reply(weather(json::array())));
    EXPECT_EQ(weatherOf(other)["code"], 7);
    EXPECT_EQ(weatherOf(other)["code"], 7);
    // Two calls from the successful code and one for each of the two failures.
    EXPECT_EQ(calls(amap::kWeatherPath), 4u);

    // Coordinates share an entry within about 11 m.
    const std::string lat = "39." + adcode;
    // The latitude takes its decimals from the code of this run, as in 39.123456 for 123456, so a
    // shared Redis holds no entry from an earlier run for it.
    amapFake.reply("GET", amap::kRegeoPath, reply(regeo({{"city", "北京市"}, {"adcode", "110101"}})));
    EXPECT_EQ(location("?longitude=116.40001&latitude=" + lat)["code"], 200);
    // Only 0.00002 degrees from the longitude before; at four decimals both are 116.4000.
    EXPECT_EQ(location("?longitude=116.40003&latitude=" + lat)["code"], 200);
    EXPECT_EQ(calls(amap::kRegeoPath), 1u);
    // About 0.01 degrees away, far beyond the shared distance, so the service is asked again.
    EXPECT_EQ(location("?longitude=116.4102&latitude=" + lat)["code"], 200);
    EXPECT_EQ(calls(amap::kRegeoPath), 2u);
}
