// Two server processes sharing one database upload the same new content at once: the database
// lock keeps it to one object and one record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "global/db.hpp"
#include "model/system/oss.hpp"
#include "oss_support.hpp"
#include "support/binaries.hpp"
#include "support/ports.hpp"
#include "support/test_databases.hpp"
#include "support/test_http.hpp"
#include "utils/auth/jwt.hpp"

extern char** environ;

using namespace brivanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The built server as a child process, ready once it answers.
class ServerProcess {
public:
    ServerProcess(const std::string& yamlWithoutAddr, const fs::path& dir, const std::string& name)
        : port_(test::freeLoopbackPort()), http_("http://127.0.0.1:" + std::to_string(port_)) {
        const fs::path config = dir / (name + ".yaml");
        std::ofstream(config) << "system:\n  addr: " << port_ << "\n" << yamlWithoutAddr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (dir / (name + ".out")).string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string bin = test::serverBinary(), opt = "-c", path = config.string();
        char* argv[] = {bin.data(), opt.data(), path.data(), nullptr};
        if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        http_.timeout = 1000ms;
        for (int i = 0; i < 300 && pid_ > 0 && !ready_; ++i) {
            ready_ = http_.get("/auth/captcha").status == 200;
            if (!ready_) std::this_thread::sleep_for(100ms);
        }
        http_.timeout = 30000ms;
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    test::TestHttp& http() { return http_; }

private:
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
    test::TestHttp http_;
};

class UploadAcrossProcesses : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(UploadAcrossProcesses, TheSameNewContentGivesOneObjectAndOneRecord) {
    const std::string engine = GetParam();
    test::TestDatabase database(engine);
    if (!database.available()) GTEST_SKIP() << engine << " is not provided by the test script";

    test::FakeCos cos;
    cos.putDelay = 300ms;  // both processes are inside the upload at once
    const int n = 6;
    for (int i = 0; i < n; ++i) cos.accept("pics", "same-" + std::to_string(i) + ".jpg");
    const std::string jwtYaml = "jwt:\n  signing-key: oss-processes-key\n  expires-time: 7d\n  buffer-time: 1d\n"
                                "  issuer: brivanta\n";
    test::ConfigScope scope([&](config::Config& c) {
        c.jwt.signingKey = "oss-processes-key";
        c.jwt.issuer = "brivanta";
        c.jwt.expiresTime = "7d";
        c.jwt.bufferTime = "1d";
    });
    auto claims = auth::NewJWT().CreateClaims(auth::BaseClaims{.ID = "mini-id", .Account = ""});
    const test::HeaderList auth{{"Authorization", "Bearer " + auth::NewJWT().CreateToken(claims).value()}};

    char tmpl[] = "/tmp/brivanta-oss-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string yaml = "  db-type: " + engine + "\n  router-prefix: \"\"\n  oss-type: tencent-cos\n" + jwtYaml +
                             "logger:\n  level: info\n  director: " + (dir / "log").string() +
                             "\n  retention-day: 0\n" + database.configYaml() +
                             "tencent-cos:\n  bucket: " + cos.bucket + "\n  region: " + cos.region +
                             "\n  secret-id: " + cos.secretId + "\n  secret-key: " + cos.secretKey +
                             "\n  path-prefix: pics\n  base-url: https://cdn.test\n"
                             "service-hosts:\n  cos-domain: " + cos.domain() + "\n";
    std::vector<std::string> ids(n);
    {
        ServerProcess one(yaml, dir, "one"), two(yaml, dir, "two");
        ASSERT_TRUE(one.ready() && two.ready()) << "see " << dir;
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                auto& http = (i % 2 ? two : one).http();
                auto r = http.postMultipart("/oss/upload", {}, {{"file", "same-" + std::to_string(i) + ".jpg", "one content"}},
                                            auth);
                try {
                    auto body = r.json();
                    ids[i] = body["code"] == 200 ? body["data"]["file"]["id"].get<std::string>() : r.body;
                } catch (const std::exception&) {
                    ids[i] = "HTTP " + std::to_string(r.status) + " " + r.body + r.error;
                }
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0] << " | " << ids[1];
    EXPECT_EQ(cos.puts(), 1);
    EXPECT_EQ(cos.objects().size(), 1u);
    EXPECT_EQ(db::Query<model::Oss>(database.db()).count().value(), 1);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Oss, UploadAcrossProcesses, testing::Values("pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
