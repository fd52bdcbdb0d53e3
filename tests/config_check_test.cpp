// The settings check of `brivanta --check-config` and of start-up: every problem of a file
// named by its key, at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "core/config_loader.hpp"
#include "support/binaries.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

// At 41 bytes it clears the 32-byte minimum, so a case that repeats it adds no signing-key problem
// of its own.
const std::string kKey = "a-signing-key-of-thirty-two-bytes-or-more";

// A usable file: SQLite, no file store, no Redis.
std::string validYaml(const fs::path& dir) {
    // Each section is one complete flow mapping on its own line, which lets a test append another
    // line for the same section. Database and log paths lie under the test's directory, so
    // anything created there can be checked for and goes away with it.
    return "jwt: {signing-key: " + kKey + ", expires-time: 7d, buffer-time: 1d}\n"
           "system: {addr: 0, db-type: sqlite, admin-addr: \"\"}\n"
           "sqlite: {host: " + (dir / "data").string() + ", db-name: checked, prefix: brivanta_, singular: true}\n"
           "logger: {level: warn, director: " + (dir / "log").string() + ", retention-day: 0}\n";
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/brivanta-check-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    // Truncates, so a name can be reused for one case after another. The temporary stream is
    // closed at the end of its statement, before the path is returned, so a reader gets the whole
    // text.
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::trunc) << text;
        return path / name;
    }
};

// Keeps the order and any duplicates, so comparing the result also checks the order in which
// problems are reported.
std::vector<std::string> keysOf(const config::Problems& problems) {
    std::vector<std::string> keys;
    for (const auto& p : problems) keys.push_back(p.key);
    return keys;
}

// Exit status and both output streams of a command.
std::pair<int, std::string> run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Reached only after fread has returned 0. Closing earlier could cut off a command that is
    // still writing.
    const int status = pclose(pipe);
    // WEXITSTATUS has meaning only after a normal exit. Any other end gives -1, which no real exit
    // status equals.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

TEST(ConfigCheck, EachBrokenSettingIsNamedByItsKey) {
    TempDir dir;
    struct Case {
        std::string yaml;  // appended to a valid file: a later key wins
        // Written in lower case and in the order the check reports them, which need not be the
        // file's order: the mini-program case sets the cron first but expects the state first.
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases{
        {"jwt: {signing-key: short-key}\n", {"jwt.signing-key"}},
        {"jwt: {signing-key: " + kKey + ", expires-time: 7 days}\n", {"jwt.expires-time"}},
        {"system: {addr: 70000, db-type: sqlite}\n", {"system.addr"}},
        {"system: {addr: eighty, db-type: sqlite}\n", {"system.addr"}},
        {"system: {db-type: postgres}\n", {"system.db-type"}},
        {"system: {db-type: pgsql}\npgsql: {db-name: b, port: \"5432x\"}\n", {"pgsql.host", "pgsql.user", "pgsql.port"}},
        {"system: {db-type: mysql}\nmysql: {db-name: b, host: h, user: u, port: \"70000\"}\n", {"mysql.port"}},
        {"system: {db-type: sqlite, oss-type: minio}\nminio: {endpoint: \"no port\"}\n",
         {"minio.endpoint", "minio.access-key-id", "minio.access-key-secret", "minio.bucket-name"}},
        {"system: {db-type: sqlite, oss-type: tencent-cos}\ntencent-cos: {bucket: b, region: r}\n",
         {"tencent-cos.secret-id", "tencent-cos.secret-key"}},
        {"system: {db-type: sqlite, oss-type: s3}\n", {"system.oss-type"}},
        {"system: {db-type: sqlite, admin-addr: \"localhost\"}\n", {"system.admin-addr"}},
        {"redis: {addr: \"127.0.0.1:port\"}\n", {"redis.addr"}},
        {"redis: {cluster: true}\n", {"redis.clusteraddrs"}},
        {"captcha: {store: redis}\n", {"captcha.store"}},
        {"sqlite: {db-name: x, pool-wait: soon}\n", {"sqlite.pool-wait"}},
        {"http: {worker-threads: -1, max-body-size: -1}\n", {"http.worker-threads", "http.max-body-size"}},
        {"mini-program: {reminder-cron: \"30 8 * * *\", reminder-state: live}\n",
         {"mini-program.reminder-state", "mini-program.reminder-cron"}},
        {"service-hosts: {wechat: api.weixin.qq.com}\n", {"service-hosts.wechat"}},
        {"logger: {level: loud}\n", {"logger.level"}},
        {"limits: {writes: {per-minute: -1, burst: 2}, trusted-proxies: [10.0.0.0/8, proxy.local, 10.0.0.0/33]}\n",
         {"limits.writes.per-minute", "limits.trusted-proxies[1]", "limits.trusted-proxies[2]"}},
    };
    // The result has two levels: ok() says that the check could be carried out, the list inside
    // says what it found. A sound file gives ok() with an empty list, and without this baseline a
    // case could fail for a fault of validYaml.
    auto valid = core::checkConfigFile(dir.write("valid.yaml", validYaml(dir.path)).string());
    ASSERT_TRUE(valid.ok());
    EXPECT_TRUE(valid->empty()) << config::listProblems(*valid);
    for (const auto& c : cases) {
        // Flow mappings replace the whole section, so the valid file's keys are merged by hand.
        const std::string yaml = validYaml(dir.path) + c.yaml;
        auto problems = core::checkConfigFile(dir.write("broken.yaml", yaml).string());
        ASSERT_TRUE(problems.ok()) << c.yaml << problems.error().message;
        std::vector<std::string> keys = keysOf(*problems);
        // Only the spelling in capitals is levelled out; names, order and number still have to
        // match exactly.
        for (auto& k : keys) std::transform(k.begin(), k.end(), k.begin(), ::tolower);
        EXPECT_EQ(keys, c.keys) << c.yaml << config::listProblems(*problems);
    }
}

TEST(ConfigCheck, StartUpAndTheCommandRefuseABrokenFileWithEveryProblem) {
    TempDir dir;
    // Five problems: the key has 12 bytes, and the absent minio section lacks its endpoint, both
    // access keys and its bucket name.
    const auto broken = dir.write("broken.yaml", validYaml(dir.path) +
                                                     "jwt: {signing-key: twelve-bytes}\n"
                                                     "system: {addr: 8080, db-type: sqlite, oss-type: minio}\n");
    auto app = app::App::start(broken.string());
    ASSERT_FALSE(app.ok());
    const std::string prefix = "fatal error unmarshal config: ";
    // rfind from position 0 can match only at the very start, so this is a test for a prefix.
    ASSERT_EQ(app.error().message.rfind(prefix, 0), 0u) << app.error().message;
    // What follows the prefix is kept whole, because the command's output must contain the same
    // text further down.
    const std::string refusal = app.error().message.substr(prefix.size());
    for (const char* key : {"jwt.signing-key: must be at least 32 bytes, not 12", "minio.endpoint: must be set",
                            "minio.bucket-name: must be set"})
        EXPECT_NE(refusal.find(key), std::string::npos) << key << "\n" << refusal;
    // The count covers the two access-key problems that the loop does not look for by name.
    EXPECT_NE(refusal.find("(5 problems)"), std::string::npos) << refusal;

    // The command prints the same list and fails; a sound file passes.
    auto [status, out] = run(test::serverBinary() + " --check-config -c " + broken.string());
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(refusal), std::string::npos) << out;
    const auto sound = dir.write("sound.yaml", validYaml(dir.path));
    // The options come in the other order here, so --check-config has to work both before and
    // after -c.
    auto [okStatus, okOut] = run(test::serverBinary() + " -c " + sound.string() + " --check-config");
    EXPECT_EQ(okStatus, 0) << okOut;
    // Nothing was started: the check opens no database.
    EXPECT_FALSE(fs::exists(dir.path / "data"));
    auto [missingStatus, missingOut] = run(test::serverBinary() + " --check-config -c " + (dir.path / "none").string());
    EXPECT_NE(missingStatus, 0) << missingOut;
}

TEST(ConfigCheck, TheCommittedConfigsPass) {
    // The build has to define this macro as a string literal.
    const std::string source = BRIVANTA_SOURCE_DIR;
    auto dev = core::checkConfigFile(source + "/config-dev.yaml");
    ASSERT_TRUE(dev.ok());
    EXPECT_TRUE(dev->empty()) << config::listProblems(*dev);
    // The package ships its secrets empty: only the signing key stands between it and a start.
    auto packaged = core::checkConfigFile(source + "/packaging/config.yaml");
    ASSERT_TRUE(packaged.ok());
    // Equality with a one-element list fails on a second problem, and also if the packaged file
    // came to hold an acceptable key.
    EXPECT_EQ(keysOf(*packaged), std::vector<std::string>{"jwt.signing-key"}) << config::listProblems(*packaged);
}
