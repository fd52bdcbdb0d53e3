// Recognition and location in a server process of their own: what the process writes (log
// directory, standard output and error) after failures, and its peak memory for a photo at the
// recognition service's size limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "clients/amap.hpp"
#include "clients/baidu.hpp"
#include "core/current_config.hpp"
#include "identity/jwt.hpp"
#include "support/fake_service.hpp"
#include "support/server_process.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

// These values go into the server's config and the fakes' answers, and are later searched for in
// everything the server wrote. They are unusual enough not to turn up there by chance.
const std::string kApiKey = "BaiduApiKey7Q", kSecretKey = "BaiduSecret9Z", kToken = "BaiduToken3X",
                  kAmapKey = "AmapKey5W";

// The content type says JSON whatever the body holds, so a broken body reaches the server's parser
// under a JSON label.
test::FakeResponse reply(const std::string& body) { return {200, "application/json", {}, body}; }

// A server on SQLite in `dir`, whose log directory is dir/log.
std::string configFor(const std::filesystem::path& dir, const std::string& baidu, const std::string& amapHost) {
    // The signing key must equal the one SetUp installs in this process, or the server would not
    // accept the tokens made here. The Redis variable must be set, since appending a null pointer
    // to a string is undefined; SetUp skips the test when it is missing.
    return std::string("system:\n  addr: 0\n  db-type: sqlite\n  router-prefix: \"\"\n") +
           "jwt:\n  signing-key: process-signing-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n" +
           "logger:\n  level: info\n  retention-day: 0\n  director: " + (dir / "log").string() + "\n" +
           "sqlite:\n  prefix: brivanta_\n  singular: true\n  host: " + dir.string() +
           "\n  db-name: plants\n  log-mode: silent\n" + "baidu-img-classify:\n  api-key: " + kApiKey +
           "\n  secret-key: " + kSecretKey + "\namap:\n  web-service-key: " + kAmapKey + "\n  cache-seconds: 0\n" +
           "service-hosts:\n  baidu: \"" + baidu + "\"\n  amap: \"" + amapHost + "\"\n" +
           // The auth gate reads the token blacklist there.
           "redis:\n  addr: \"" + std::getenv("BRIVANTA_TEST_REDIS_ADDR") + "\"\n";
}

// Signs in this process with the current configuration, so it is of use only after SetUp has
// installed the server's key.
test::HeaderList tokenFor(const std::string& id) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

// Every file under `dir`, read whole.
std::string readAll(const std::filesystem::path& dir) {
    // Files are joined in no particular order, which is enough for searching. The iterator throws
    // if the directory does not exist.
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// Peak resident memory of a process, in bytes.
long long peakRss(pid_t pid) {
    // The kernel reports the peak in kB. For "VmHWM: 51200 kB", substr(6) drops the label, stoll
    // skips the blanks and stops at the unit, and 51200 * 1024 gives 52428800 bytes.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    // Reached when the process is gone or the line is absent; callers must check for a positive
    // value before subtracting.
    return -1;
}

// The server runs as a separate process while both fakes live in this one, so a test can change
// their answers between two requests.
class LookupsProcess : public testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, but TearDown still runs, with previous left null.
        if (!std::getenv("BRIVANTA_TEST_REDIS_ADDR")) GTEST_SKIP() << "needs the test script's Redis";
        char tmpl[] = "/tmp/brivanta-lookups-XXXXXX";
        dir = mkdtemp(tmpl);
        // Tokens are signed here with the server's key.
        previous = core::config();
        // The installed configuration is shared and const, so a copy is altered and put in its
        // place. Only the jwt part changes.
        auto signing = std::make_shared<config::Config>(*previous);
        signing->jwt = {.signingKey = "process-signing-key-0123456789abcdef0123456789", .expiresTime = "7d", .bufferTime = "1d", .issuer = "brivanta"};
        core::setConfig(signing);
        // The lifetime of 2592000 seconds is 30 days, so the token does not run out during a test.
        baidu.on("POST", baidu::kTokenPath, [](const test::RecordedRequest&) {
            return reply(json{{"access_token", kToken}, {"expires_in", 2592000}}.dump());
        });
        amapFake.emplace();
    }
    void TearDown() override {
        // Null means that SetUp skipped: there is no configuration to restore and no directory to
        // remove.
        if (!previous) return;
        core::setConfig(previous);
        std::filesystem::remove_all(dir);
    }
    // The fakes' addresses are fixed in the config when the server starts. Afterwards a test can
    // change what a fake answers, but not where the server looks for it.
    std::unique_ptr<test::ServerProcess> startServer() {
        const std::string amapHost = amapFake->baseUrl();
        return std::make_unique<test::ServerProcess>(
            test::ServerProcessOptions{.config = configFor(dir, baidu.baseUrl(), amapHost)});
    }
    // The bytes need not form an image, whatever the declared type says. The token is needed
    // because the route lies behind the auth gate.
    json recognise(test::ServerProcess& server, const std::string& photo) {
        return server.http().postMultipart("/classify/plant", {}, {{"file", "leaf.jpg", photo, "image/jpeg"}}, tokenFor("u1")).json();
    }

    std::filesystem::path dir;
    std::shared_ptr<const config::Config> previous;
    test::FakeService baidu;
    std::optional<test::FakeService> amapFake;
};

}  // namespace

// Takes each outside service through several kinds of failure: an error answer, a body that does
// not parse, a bad HTTP status and, for amap, a refused connection. The user sees the same fixed
// message for each kind.
TEST_F(LookupsProcess, NoKeyOrTokenReachesTheLogsOrTheProcessOutputAfterFailures) {
    auto server = startServer();
    // Answers that quote the credentials back, as a misbehaving service might.
    baidu.on("POST", baidu::kPlantPath, [](const test::RecordedRequest& r) {
        return reply(json{{"error_code", 110}, {"error_msg", "Access token invalid: " + r.query}}.dump());
    });
    EXPECT_EQ(recognise(*server, "photo")["msg"], "植物识别失败!");
    // Not JSON at all, and it repeats the query that carries the token, so quoting the body in a
    // parse error would give the token away.
    baidu.on("POST", baidu::kPlantPath, [](const test::RecordedRequest& r) { return reply("<html>" + r.query); });
    EXPECT_EQ(recognise(*server, "photo")["msg"], "植物识别失败!");
    baidu.reply("POST", baidu::kTokenPath, {500, "text/plain", {}, "token service down " + kApiKey});
    EXPECT_EQ(recognise(*server, "photo")["msg"], "植物识别失败!");

    amapFake->on("GET", amap::kRegeoPath, [](const test::RecordedRequest& r) {
        return reply(json{{"status", "0"}, {"info", "INVALID_USER_KEY " + r.query}, {"infocode", "10001"}}.dump());
    });
    // The query is pasted in unquoted and the brace is never closed, so parsing fails on text that
    // contains the key.
    amapFake->on("GET", amap::kWeatherPath, [](const test::RecordedRequest& r) { return reply("{\"key\":" + r.query); });
    EXPECT_EQ(server->http().get("/auth/getLocation?longitude=116.4&latitude=39.9").json()["msg"], "获取位置信息失败");
    EXPECT_EQ(server->http().get("/auth/getWeather?adcode=110101").json()["msg"], "获取天气信息失败");
    // The body is the bare key, with no "key=" before it, so masking by parameter name alone would
    // not hide it if the body were printed.
    amapFake->reply("GET", amap::kWeatherPath, {503, "text/plain", {}, kAmapKey});
    EXPECT_EQ(server->http().get("/auth/getWeather?adcode=110101").json()["msg"], "获取天气信息失败");
    amapFake.reset();  // nothing listens there any more: the call itself fails
    EXPECT_EQ(server->http().get("/auth/getWeather?adcode=110101").json()["msg"], "获取天气信息失败");
    EXPECT_EQ(server->http().get("/auth/getLocation?longitude=116.4&latitude=39.9").json()["msg"], "获取位置信息失败");

    const std::string output = server->output(), logs = readAll(dir / "log");
    // With no logs at all the searches below would succeed without proving anything.
    ASSERT_FALSE(logs.empty());
    for (const std::string& secret : {kApiKey, kSecretKey, kToken, kAmapKey}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in the output:\n" << output;
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret << " in the logs:\n" << logs;
    }
    // The failures are there all the same, the lookups' as dated lines on standard error.
    const std::regex dated(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 高德API返回失败: status=0, info=INVALID_USER_KEY key=\*\*\*)");
    // The key's value is replaced by *** while the rest of the message survives, so the failure
    // can still be diagnosed.
    EXPECT_TRUE(std::regex_search(output, dated)) << output;
    // The last two texts differ only in word order and neither contains the other, so each proves
    // a separate message.
    for (const char* line : {"请求失败，状态码: 503", "解析JSON失败: ", "发送请求失败: ", "请求发送失败: "})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    for (const char* entry : {"植物识别识别!", "error_code=110", "获取位置信息失败!", "获取天气信息失败!"})
        EXPECT_NE(logs.find(entry), std::string::npos) << entry;
}

TEST_F(LookupsProcess, APhotoAtTheLimitIsRecognisedWithinAHundredMegabytesAndTenMegabytesAreRefused) {
    baidu.on("POST", baidu::kPlantPath, [](const test::RecordedRequest&) {
        return reply(R"({"log_id":1,"result":[{"score":0.9,"name":"绿萝"}]})");
    });
    auto server = startServer();
    // The kernel's peak figure never falls while a program runs, so the later difference is how
    // far this one photo pushed it above the start-up peak.
    const long long before = peakRss(server->pid());
    ASSERT_GT(before, 0);

    std::string photo(baidu::kMaxPhotoBytes - 1, '\0');
    // The bytes follow from the index alone, so each run sends the same photo.
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = char((i * 2654435761u) >> 13);  // every Base64 character
    EXPECT_EQ(recognise(*server, photo)["code"], 200);
    const long long growth = peakRss(server->pid()) - before;
    std::printf("peak memory growth for a photo of %zu bytes: %.1f MB\n", photo.size(), double(growth) / 1e6);
    EXPECT_LT(growth, 100LL * 1000 * 1000);
    // Confirms that the photo really reached the recognition service, as the memory figure would
    // mean little if it had been turned away early.
    ASSERT_EQ(baidu.requests("POST", baidu::kPlantPath).size(), 1u);

    // 10 << 20 is 10485760 bytes. The counts below stay at 1, so the refusal happens before any
    // outside call, and one token request served the whole test.
    EXPECT_EQ(recognise(*server, std::string(10 << 20, 'x'))["msg"], "接收文件失败!");
    EXPECT_EQ(baidu.requests("POST", baidu::kPlantPath).size(), 1u);
    EXPECT_EQ(baidu.requests("POST", baidu::kTokenPath).size(), 1u);
}
