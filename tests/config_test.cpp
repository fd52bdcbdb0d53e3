/*
 * Tests how settings get from YAML text into the running configuration: parsing and decoding, the
 * choice of file on the command line, and the ConfigSource that opens a file and reloads it when
 * it changes. The decoding tests work on local values. The ConfigSource tests share the
 * process-wide core::config(), so each opens its own source on its own temporary file before
 * reading it. They then change the file and wait, either for a new value to appear or, where a
 * change must be refused, for the reloads() counter to rise.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "core/config_decode.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

// The start value is both the base and the result: decode writes into it and leaves alone what the
// text does not set. Without a second argument the base is the built-in defaults.
config::Config decodeText(const std::string& yaml, config::Config start = {}) {
    auto doc = config::parseDocument(yaml);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().message);
    auto st = config::decode(doc.value(), start);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    return start;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // Must be a writable array, since mkdtemp fills in the X characters in place.
        char tmpl[] = "/tmp/brivanta-config-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Rewrites the existing file under its path, which is the in-place kind of change; a test that
// wants the other kind renames a second file over it.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::trunc) << text;
}

// Signing keys long enough for the check that every reloaded file passes.
const std::string kKey1 = "first-signing-key-of-32-bytes-or-more";
// Differs from kKey1 so that a reload can be recognised by the signing key alone.
const std::string kKey2 = "second-signing-key-of-32-bytes-or-more";

// Up to 30 s: a loaded machine notices the file late.
template <class Pred> bool eventually(Pred pred) {
    for (int i = 0; i < 3000; ++i) {
        // Tried before the first sleep, so a condition that already holds costs no wait.
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, which would otherwise go unused.
    return pred();
}

}  // namespace

TEST(ConfigDecode, KeysMatchWithoutRegardToCaseAndAllSectionsDecode) {
    auto cfg = decodeText(R"(
JWT: {Signing-Key: k, EXPIRES-TIME: 7d}
system: {addr: 8888, db-type: sqlite, router-prefix: /api, oss-type: minio}
sqlite: {prefix: brivanta_, db-name: plants, max-open-conns: 10, singular: true}
redis: {addr: "127.0.0.1:6379", cluster: false, clusterAddrs: ["a:1", "b:2"]}
logger: {level: warn, show-line: true, retention-day: 3}
tencent-cos: {secret-key: s}
mini-program: {app-id: wx1, push-token: t}
rocket-mq: {enable-ssl: true, topic: x}
wechat-pay: {mch-id: "1"}
service-account: {app-id: a}
service-hosts: {wechat: "http://127.0.0.1:1"}
)");
    EXPECT_EQ(cfg.jwt.signingKey, "k");
    EXPECT_EQ(cfg.jwt.expiresTime, "7d");
    EXPECT_EQ(cfg.system.addr, 8888);
    EXPECT_EQ(cfg.system.routerPrefix, "/api");
    EXPECT_EQ(cfg.sqlite.dbName, "plants");
    EXPECT_EQ(cfg.sqlite.maxOpenConns, 10);
    EXPECT_TRUE(cfg.sqlite.singular);
    // The order of a list is kept.
    EXPECT_EQ(cfg.redis.clusterAddrs, (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(cfg.logger.level, "warn");
    EXPECT_EQ(cfg.logger.retentionDay, 3);
    EXPECT_EQ(cfg.tencentCos.secretKey, "s");
    EXPECT_EQ(cfg.miniProgram.pushToken, "t");
    EXPECT_EQ(cfg.serviceHosts.wechat, "http://127.0.0.1:1");
    EXPECT_EQ(cfg.serviceHosts.amap, "https://restapi.amap.com");  // default kept
    // The text has no http section, so this is the default too: 67108864 bytes.
    EXPECT_EQ(cfg.http.maxBodySize, 64 * 1024 * 1024);
}

TEST(ConfigDecode, AbsentAndNullKeysKeepEarlierValues) {
    config::Config start;
    start.jwt.issuer = "old";
    start.jwt.signingKey = "key";
    // The tilde is YAML's null and the signing key is absent; both leave the start value, while
    // expires-time is set. Reloading relies on this when a key disappears from the file.
    auto cfg = decodeText("jwt:\n  issuer: ~\n  expires-time: 1d\n", start);
    EXPECT_EQ(cfg.jwt.issuer, "old");
    EXPECT_EQ(cfg.jwt.signingKey, "key");
    EXPECT_EQ(cfg.jwt.expiresTime, "1d");
}

TEST(ConfigDecode, WrongTypesFail) {
    // All four are well-formed YAML, so parsing succeeds and decode has to refuse them: a word for
    // a number, a list for a section, an unknown word for a boolean, a mapping for a text.
    for (const char* yaml : {"system: {addr: abc}", "system: [1, 2]", "sqlite: {singular: maybe}",
                             "jwt: {issuer: {a: b}}"}) {
        auto doc = config::parseDocument(yaml);
        ASSERT_TRUE(doc.ok()) << yaml;
        config::Config cfg;
        EXPECT_FALSE(config::decode(doc.value(), cfg).ok()) << yaml;
    }
    // Broken syntax is caught one step earlier, by parseDocument.
    EXPECT_FALSE(config::parseDocument("system: [unclosed").ok());
}

TEST(ConfigDecode, NumbersOutsideTheirRangeAreRefusedByKeyAndRange) {
    struct Case {
        std::string yaml, message;
    };
    // 4294967296 is 2 to the power of 32 and would turn into 0 if cut to 32 bits, so the range has
    // to be checked on the wider number. The message then shows the value as it was written.
    const std::vector<Case> refused{
        {"system: {addr: 70000}", "system.addr must be from 0 to 65535, not 70000"},
        {"system: {addr: -1}", "system.addr must be from 0 to 65535, not -1"},
        {"system: {max-page-size: -5}", "system.max-page-size must be at least 0, not -5"},
        {"redis: {db: 4294967296}", "redis.db must be from 0 to 2147483647, not 4294967296"},
        {"http: {worker-threads: -1}", "http.worker-threads must be from 0 to 4096, not -1"},
        {"pgsql: {max-open-conns: -1}", "pgsql.max-open-conns must be at least 0, not -1"},
    };
    for (const auto& c : refused) {
        config::Config cfg;
        auto st = config::decode(config::parseDocument(c.yaml).value(), cfg);
        ASSERT_FALSE(st.ok()) << c.yaml;
        // The whole message is compared, so a change of wording in the decoder has to be made here
        // as well.
        EXPECT_EQ(st.error().message, c.message);
    }
    // The ends of each range stand, 0 ("pick a free port") included.
    EXPECT_EQ(decodeText("system: {addr: 0}").system.addr, 0);
    EXPECT_EQ(decodeText("system: {addr: 65535}").system.addr, 65535);
}

TEST(ConfigCommandLine, ChoosesThePathAndAnnouncesIt) {
    // Arrays rather than literals, because argv holds pointers to writable char.
    char prog[] = "brivanta", c[] = "-c", path[] = "x.yaml", eq[] = "-c=y.yaml", bad[] = "-x";
    testing::internal::CaptureStdout();
    // Holds exactly the three arguments, with no closing null pointer as main's argv has, so the
    // parser must go by the count.
    char* a1[] = {prog, c, path};
    EXPECT_EQ(core::parseCommandLine(3, a1).configPath, "x.yaml");
    char* a2[] = {prog};
    EXPECT_EQ(core::parseCommandLine(1, a2).configPath, "config-dev.yaml");
    char* a3[] = {prog, eq};
    EXPECT_EQ(core::parseCommandLine(2, a3).configPath, "y.yaml");
    // Ends the capture and returns the output of all three calls. GoogleTest allows one capture of
    // a stream at a time.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("正在使用命令行的 '-c' 参数传递的值, config 的路径为 x.yaml\n"), std::string::npos);
    EXPECT_NE(out.find("配置文件路径不存在, 使用默认配置文件路径: config-dev.yaml\n"), std::string::npos);

    testing::internal::CaptureStderr();
    char* a4[] = {prog, bad};
    auto cl = core::parseCommandLine(2, a4);
    std::string err = testing::internal::GetCapturedStderr();
    // The parser reports the wish to exit in its result and leaves the exit to the caller;
    // otherwise the test program would end here.
    EXPECT_TRUE(cl.exit);
    EXPECT_NE(cl.exitStatus, 0);
    EXPECT_NE(err.find("choose config file"), std::string::npos);
}

TEST(ConfigSource, FatalStartErrors) {
    TempDir dir;
    // Never written, so opening fails at reading. The two files below can be read but not decoded,
    // which gives the other prefix.
    auto missing = core::ConfigSource::open((dir.path / "missing.yaml").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message.rfind("fatal error config file: ", 0), 0u);

    writeFile(dir.path / "bad.yaml", "system: {addr: [1]}\n");
    auto bad = core::ConfigSource::open((dir.path / "bad.yaml").string());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message.rfind("fatal error unmarshal config: ", 0), 0u);

    writeFile(dir.path / "port.yaml", "system: {addr: 70000}\n");
    auto port = core::ConfigSource::open((dir.path / "port.yaml").string());
    ASSERT_FALSE(port.ok());
    // The prefix is followed by the decoder's own message, unchanged.
    EXPECT_EQ(port.error().message, "fatal error unmarshal config: system.addr must be from 0 to 65535, not 70000");
}

TEST(ConfigSource, ReloadsOnInPlaceWriteAndOnRenameAsOneUnit) {
    TempDir dir;
    const fs::path file = dir.path / "config.yaml";
    writeFile(file, "jwt: {issuer: first, signing-key: " + kKey1 + "}\nsystem: {addr: 8001}\n");
    // Opening also publishes the values through core::config(), which the next lines read without
    // any reload.
    auto source = core::ConfigSource::open(file.string());
    ASSERT_TRUE(source.ok()) << source.error().message;
    EXPECT_EQ(core::config()->jwt.issuer, "first");

    testing::internal::CaptureStdout();
    // In-place write; the issuer removed from the file keeps its value.
    writeFile(file, "jwt: {signing-key: " + kKey2 + "}\nsystem: {addr: 8002}\n");
    // Once the new key is visible, the lines below may read the other fields without waiting,
    // because a change is published as one unit.
    EXPECT_TRUE(eventually([] { return core::config()->jwt.signingKey == kKey2; }));
    EXPECT_EQ(core::config()->jwt.issuer, "first");
    EXPECT_EQ(core::config()->system.addr, 8002);

    // Replacement by rename, as editors do.
    writeFile(dir.path / "config.yaml.tmp", "jwt: {issuer: second, signing-key: " + kKey2 + "}\n");
    // The path now leads to a different file, so a watch tied only to the old one would miss this
    // change and later ones.
    fs::rename(dir.path / "config.yaml.tmp", file);
    EXPECT_TRUE(eventually([] { return core::config()->jwt.issuer == "second"; }));

    // A value of the wrong type: nothing of the file applies, the error is printed.
    auto handled = source.value()->reloads();
    // The issuer is valid by itself, so finding "third" later would mean that the file was applied
    // in part.
    writeFile(file, "jwt: {issuer: third}\nsystem: {addr: nope}\n");
    ASSERT_TRUE(eventually([&] { return source.value()->reloads() > handled; }));
    EXPECT_EQ(core::config()->jwt.issuer, "second");

    // Not YAML: the notice only, old values stay.
    handled = source.value()->reloads();
    writeFile(file, "jwt: [broken\n");
    ASSERT_TRUE(eventually([&] { return source.value()->reloads() > handled; }));
    EXPECT_EQ(core::config()->jwt.issuer, "second");
    // Covers everything printed since the first change, so the notice and the error text are
    // looked for across all the reloads.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("config file changed: " + file.string()), std::string::npos);
    EXPECT_NE(out.find("cannot parse 'nope'"), std::string::npos);

    // Removing the file ends watching.
    fs::remove(file);
    EXPECT_TRUE(eventually([&] { return !source.value()->watching(); }));
}

namespace {

// The application log's entries while it is installed: message and text fields.
class LogEntries final : public log::Logger {
public:
    struct Entry {
        std::string message;
        std::map<std::string, std::string> fields;
    };
    // Every level is accepted, so no entry is lost before it reaches write.
    bool enabled(log::Level) const override { return true; }
    // Can run on another thread than the test's, since reloads happen while the test only waits;
    // hence the lock.
    void write(log::Level, std::string_view message, const std::vector<log::Field>& fields,
               const std::source_location&) override {
        // The message arrives as a view, so it is copied into a string that the entry owns.
        Entry e{std::string(message), {}};
        // Fields that hold something other than a string are left out, and of two with the same
        // key the later one stays.
        for (const auto& f : fields)
            if (auto text = std::get_if<std::string>(&f.value)) e.fields[f.key] = *text;
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(e));
    }
    // Returns copies in order of arrival, so the caller can go through them without the lock while
    // more entries come in.
    std::vector<Entry> with(const std::string& message) const {
        std::lock_guard lock(mutex_);
        std::vector<Entry> out;
        for (const auto& e : entries_)
            if (e.message == message) out.push_back(e);
        return out;
    }

private:
    // Mutable because with() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace

TEST(ConfigSource, AChangeTheCheckRefusesKeepsTheRunningValuesAndLogsTheCheckProblems) {
    TempDir dir;
    const fs::path file = dir.path / "config.yaml";
    writeFile(file, "jwt: {issuer: first, signing-key: " + kKey1 + "}\n");
    auto source = core::ConfigSource::open(file.string());
    ASSERT_TRUE(source.ok()) << source.error().message;
    // The test keeps its own pointer, so the entries can still be read after the previous logger
    // is back.
    auto entries = std::make_shared<LogEntries>();
    // Kept to be put back at the end, since the installed logger is shared by the whole process.
    auto previous = log::current();
    log::install(entries);
    testing::internal::CaptureStdout();

    // Well typed and in YAML, yet --check-config names three problems: none of it applies,
    // not even the issuer, which alone would pass.
    auto handled = source.value()->reloads();
    // The three problems are the 5-byte key, the burst of -1 and proxy.local, which is no address
    // range.
    writeFile(file, "jwt: {issuer: second, signing-key: short}\n"
                    "limits: {writes: {per-minute: 5, burst: -1}, trusted-proxies: [10.0.0.0/8, proxy.local]}\n");
    ASSERT_TRUE(eventually([&] { return source.value()->reloads() > handled; }));
    EXPECT_EQ(core::config()->jwt.issuer, "first");
    EXPECT_EQ(core::config()->jwt.signingKey, kKey1);
    EXPECT_TRUE(core::config()->limits.trustedProxies.empty());
    // Has to run before the file is written again, because it reads what is on disk now. Its list
    // is later compared with what the reload printed and logged.
    auto expected = core::checkConfigFile(file.string());
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(expected->size(), 3u) << config::listProblems(*expected);

    // A file that leaves the key out is refused too: the next start would refuse it.
    handled = source.value()->reloads();
    writeFile(file, "jwt: {issuer: third}\n");
    ASSERT_TRUE(eventually([&] { return source.value()->reloads() > handled; }));
    EXPECT_EQ(core::config()->jwt.issuer, "first");

    // Once mended, the file applies.
    writeFile(file, "jwt: {issuer: fourth, signing-key: " + kKey2 + "}\n");
    EXPECT_TRUE(eventually([] { return core::config()->jwt.issuer == "fourth"; }));
    const std::string printed = testing::internal::GetCapturedStdout();
    log::install(previous);

    // The same list as the check's, on standard output and in the log.
    EXPECT_NE(printed.find(core::describeProblems(file.string(), *expected)), std::string::npos) << printed;
    const auto refusals = entries->with("config file change refused: the running configuration stays");
    // One for the short key and one for the missing key; the mended file must add none.
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].fields.at("file"), file.string());
    EXPECT_EQ(refusals[0].fields.at("problems"), config::listProblems(*expected));
    // The length is 0 although the running key has 37 bytes: the check judges the file on its own
    // and does not fill in running values.
    EXPECT_NE(refusals[1].fields.at("problems").find("jwt.signing-key: must be at least 32 bytes, not 0"),
              std::string::npos);
}

TEST(ConfigSource, ReadersNeverSeeAHalfAppliedChange) {
    TempDir dir;
    const fs::path file = dir.path / "c.yaml";
    // The signing key is always the issuer followed by kKey1, in this file and in each one written
    // below, for example v3 and "v3" + kKey1. A reader can therefore tell from a single
    // configuration whether its two fields belong together.
    writeFile(file, "jwt: {issuer: a0, signing-key: a0" + kKey1 + "}\n");
    auto source = core::ConfigSource::open(file.string());
    ASSERT_TRUE(source.ok());
    std::atomic<bool> stop{false}, mixed{false};
    std::thread reader([&] {
        while (!stop) {
            // Both fields are read from this one result. Two calls to config() could fall on
            // either side of a reload and differ without any fault.
            auto cfg = core::config();
            if (cfg->jwt.issuer + kKey1 != cfg->jwt.signingKey) mixed = true;
        }
    });
    testing::internal::CaptureStdout();
    for (int i = 1; i <= 20; ++i) {
        std::string v = "v" + std::to_string(i);
        // Applies the file of the previous round, the first time the one from the start, while the
        // reader keeps comparing.
        source.value()->reload();
        writeFile(file, "jwt: {issuer: " + v + ", signing-key: " + v + kKey1 + "}\n");
    }
    // The loop ends with a write, so this call takes in v20. It finishes the work before it
    // returns, which is why the last check needs no wait.
    source.value()->reload();
    testing::internal::GetCapturedStdout();
    // Must come before join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_FALSE(mixed);
    EXPECT_EQ(core::config()->jwt.issuer, "v20");
}
