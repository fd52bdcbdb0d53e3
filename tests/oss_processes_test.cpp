// Two server processes sharing one database upload the same new content at once: the database
// lock keeps it to one object and one record.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "db/query.hpp"
#include "files/oss.hpp"
#include "identity/jwt.hpp"
#include "oss_support.hpp"
#include "support/server_process.hpp"
#include "support/test_databases.hpp"
#include "support/test_http.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts two server processes with one configuration, one database and one fake bucket, and sends
// them the same bytes from six threads. The test process signs the token itself, so its JWT
// settings have to equal those written into the servers' YAML. Each thread leaves an id or an
// error text in its own slot. Once the threads have joined and the servers are gone, the ids, the
// bucket and the table are compared.
class UploadAcrossProcesses : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(UploadAcrossProcesses, TheSameNewContentGivesOneObjectAndOneRecord) {
    const std::string engine = GetParam();
    test::TestDatabase database(engine);
    if (!database.available()) GTEST_SKIP() << engine << " is not provided by the test script";
    // getenv returns null when the variable is unset, and the address goes into the YAML below, so
    // the test skips before using it.
    const char* redis = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!redis) GTEST_SKIP() << "the auth gate reads its blacklist from the test script's Redis";

    test::FakeCos cos;
    cos.putDelay = 300ms;  // both processes are inside the upload at once
    const int n = 6;
    // Only the file names differ between the requests; the content sent below is the same for all.
    for (int i = 0; i < n; ++i) cos.accept("pics", "same-" + std::to_string(i) + ".jpg");
    const std::string jwtYaml = "jwt:\n  signing-key: oss-processes-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n"
                                "  issuer: brivanta\n";
    test::ConfigScope scope([&](config::Config& c) {
        c.jwt.signingKey = "oss-processes-key-0123456789abcdef0123456789";
        c.jwt.issuer = "brivanta";
        c.jwt.expiresTime = "7d";
        c.jwt.bufferTime = "1d";
    });
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "mini-id", .Account = ""});
    const test::HeaderList auth{{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};

    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/brivanta-oss-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    // The text begins with indented keys because it continues the "system:" section that is put in
    // front of it where the servers are started.
    const std::string yaml = "  db-type: " + engine + "\n  router-prefix: \"\"\n  oss-type: tencent-cos\n" + jwtYaml +
                             "logger:\n  level: info\n  director: " + (dir / "log").string() +
                             "\n  retention-day: 0\n" + database.configYaml() +
                             "tencent-cos:\n  bucket: " + cos.bucket + "\n  region: " + cos.region +
                             "\n  secret-id: " + cos.secretId + "\n  secret-key: " + cos.secretKey +
                             "\n  path-prefix: pics\n  base-url: https://cdn.test\n"
                             "service-hosts:\n  cos-domain: " + cos.domain() + "\n" +
                             "redis:\n  addr: " + redis + "\n";
    std::vector<std::string> ids(n);
    {
        const std::string config = "system:\n  addr: 0\n" + yaml;
        test::ServerProcess one({.config = config}), two({.config = config});
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                // Even numbers go to the first process and odd ones to the second, three requests
                // each.
                auto& http = (i % 2 ? two : one).http();
                auto r = http.postMultipart("/oss/upload", {}, {{"file", "same-" + std::to_string(i) + ".jpg", "one content"}},
                                            auth);
                // An exception that leaves a thread's function ends the whole program, so a bad
                // answer is turned into text in the slot, where the comparison below can show it.
                try {
                    auto body = r.json();
                    ids[i] = body["code"] == 200 ? body["data"]["file"]["id"].get<std::string>() : r.body;
                } catch (const std::exception&) {
                    ids[i] = "HTTP " + std::to_string(r.status) + " " + r.body + r.error;
                }
            });
        for (auto& t : threads) t.join();
    }
    // Six equal error texts would also make a set of one, which is why the object and record
    // counts below are needed as well.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0] << " | " << ids[1];
    EXPECT_EQ(cos.puts(), 1);
    EXPECT_EQ(cos.objects().size(), 1u);
    EXPECT_EQ(db::Query<files::Oss>(database.db()).count().value(), 1);
    // The block above has already ended both servers, so their log folder is no longer in use.
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Oss, UploadAcrossProcesses, testing::Values("pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
