// The development set-up of scripts/run: the server binary on config-dev.yaml as it is
// committed (only ports and directories moved to the test's), with the local S3-compatible
// store started the way scripts/run starts it, accepts an upload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/config_decode.hpp"
#include "core/current_config.hpp"
#include "core/uniqueid.hpp"
#include "identity/jwt.hpp"
#include "support/server_process.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the value of the first "  key: ..." line after the line that opens `section`.
std::string setValue(std::string yaml, const std::string& section, const std::string& key, const std::string& value) {
    const size_t at = yaml.find("\n" + section + ":\n");
    EXPECT_NE(at, std::string::npos) << section;
    const std::regex line("\n  " + key + ":[^\n]*");
    std::smatch m;
    std::string rest = yaml.substr(at);
    EXPECT_TRUE(std::regex_search(rest, m, line)) << section << "." << key;
    return yaml.replace(at + size_t(m.position(0)), size_t(m.length(0)), "\n  " + key + ": \"" + value + "\"");
}

}  // namespace

TEST(DevelopmentConfig, UploadsReachTheLocalStoreThatScriptsRunStarts) {
    const char* s3 = std::getenv("BRIVANTA_TEST_S3_ENDPOINT");
    const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!s3 || !redis) GTEST_SKIP() << "the test script provides s3rver and Redis";

    char tmpl[] = "/tmp/brivanta-devconfig-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string committed = readFile(fs::path(BRIVANTA_SOURCE_DIR) / "config-dev.yaml");
    ASSERT_FALSE(committed.empty());
    // A bucket of its own, created at first use as on a new development machine.
    const std::string bucket = "dev-" + uniqueid::GenerateId().substr(0, 8);
    fs::create_directories(dir / "data");
    // Ports the server picks itself.
    std::string yaml = setValue(committed, "system", "addr", "0");
    yaml = setValue(yaml, "system", "admin-addr", "127.0.0.1:0");
    yaml = setValue(yaml, "sqlite", "host", (dir / "data").string());
    yaml = setValue(yaml, "redis", "addr", redis);
    yaml = setValue(yaml, "logger", "director", (dir / "log").string());
    yaml = setValue(yaml, "minio", "endpoint", s3);
    yaml = setValue(yaml, "minio", "bucket-name", bucket);
    yaml = setValue(yaml, "minio", "bucket-url", std::string("http://") + s3 + "/" + bucket);
    test::ServerProcess server({.config = yaml});

    auto cfg = std::make_shared<config::Config>();
    auto doc = config::parseDocument(yaml);
    ASSERT_TRUE(doc.ok());
    ASSERT_TRUE(config::decode(*doc, *cfg).ok());
    auto previous = core::config();
    core::setConfig(cfg);
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "dev-user"});
    auto token = identity::NewJWT().CreateToken(claims);
    core::setConfig(previous);
    ASSERT_TRUE(token.ok());

    auto answer = server.http().postMultipart("/oss/upload", {}, {{"file", "fern.jpg", "fern picture bytes"}},
                                              {{"Authorization", "Bearer " + *token}});
    EXPECT_EQ(answer.json()["code"], 200) << answer.body << "\n" << server.output();
    auto url = answer.json()["data"]["file"]["url"].get<std::string>();
    test::TestHttp anyHost;
    auto stored = anyHost.get(url);
    EXPECT_EQ(stored.body, "fern picture bytes") << url;
    fs::remove_all(dir);
}
