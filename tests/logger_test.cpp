/*
 * Exercises the logger end to end through a fixture that gives each test its own temporary
 * directory. A test adjusts settings_, builds a logger with make(), writes through put() and reads
 * back the file found under the log directory, then today's date, then the level name. A few tests
 * skip that path and call the level parser, the level encoder or the day writer directly. Settings
 * have to be final before make(), because that is when they are handed to log::create. The
 * installed logger is process-wide state, so TearDown clears it before the directory goes.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "core/config.hpp"
#include "core/internal/day_file_writer.hpp"
#include "core/internal/entry_encoder.hpp"
#include "core/logger.hpp"

namespace fs = std::filesystem;
using namespace brivanta;
using log::Level;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log appears as a failed
// content check and not as an exception.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Empty pieces are kept: "a\nb\n" split at the newline gives "a", "b" and "", and empty input
// gives one empty string. The tests that count lines allow for that extra last element.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) { out.push_back(cur); cur.clear(); }
        else cur += c;
    }
    out.push_back(cur);
    return out;
}

// Counts newline characters, so an unterminated last line is not included. A result of 1 therefore
// also shows that the entry was ended properly.
size_t lineCount(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// Uses the logger's own date formatter and the local date, so the folder the tests look in is
// named by the same rule.
std::string today() { return log::internal::formatLocalDate(std::chrono::system_clock::now()); }

// Sets access and modification time alike, in whole seconds. The ASSERT needs a void function and
// leaves only this helper; the calling test carries on with the failure recorded.
void setMtime(const fs::path& p, std::chrono::system_clock::time_point t) {
    auto secs = std::chrono::system_clock::to_time_t(t);
    timespec ts[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

const std::regex kTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs the string's own writable
        // buffer, and tmpl holds the real path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "brivanta-log-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // Only the root exists at this point. The log directory itself is left missing, which the
        // tests of directory creation rely on.
        settings_.director = (root_ / "log").string();
        settings_.level = "debug";
    }
    void TearDown() override {
        // Uninstalls before deleting, so that no later test logs through a logger whose directory
        // is gone.
        log::install(nullptr);
        fs::remove_all(root_);
    }

    // The date is worked out on every call, so an entry and the check that reads it must fall on
    // the same local day.
    fs::path levelFile(std::string_view level) const {
        return fs::path(settings_.director) / today() / (std::string(level) + ".log");
    }
    std::string content(std::string_view level) const { return readFile(levelFile(level)); }

    // Builds a logger from settings_ as they stand now. GoogleTest permits one stdout capture at a
    // time, so a test has to call this before it starts a capture of its own.
    std::shared_ptr<log::Logger> make() {
        testing::internal::CaptureStdout();  // keep the directory notice out of the output
        auto l = log::create(settings_);
        testing::internal::GetCapturedStdout();
        return l;
    }

    // Checks enabled() first, so write() is reached only for levels that pass the threshold. The
    // default argument is evaluated at the call site, so the recorded location is the test's line
    // and not this helper's.
    static void put(log::Logger& l, Level level, std::string_view msg,
                    std::vector<log::Field> fields = {},
                    std::source_location where = std::source_location::current()) {
        if (l.enabled(level)) l.write(level, msg, fields, where);
    }

    fs::path root_;
    config::Logger settings_;
};

// Letter case does not matter. An empty name means Info, while an unknown one falls back to Debug;
// "warning" counts as unknown because the accepted spelling is "warn".
TEST_F(LoggerTest, LevelNamesParse) {
    struct Case { const char* name; Level want; };
    for (auto c : {Case{"", Level::Info}, Case{"debug", Level::Debug}, Case{"WARN", Level::Warn},
                   Case{"Error", Level::Error}, Case{"dPanic", Level::DPanic},
                   Case{"panic", Level::Panic}, Case{"FATAL", Level::Fatal},
                   Case{"verbose", Level::Debug}, Case{"warning", Level::Debug}}) {
        EXPECT_EQ(log::internal::parseLevel(c.name), c.want) << "'" << c.name << "'";
    }
}

TEST_F(LoggerTest, WarnLevelDropsInfoAndKeepsEachLevelInItsOwnFile) {
    settings_.level = "warn";
    auto l = make();
    EXPECT_FALSE(l->enabled(Level::Info));
    put(*l, Level::Info, "quiet");
    // A dropped entry must leave no trace at all, not even the day's folder.
    EXPECT_FALSE(fs::exists(fs::path(settings_.director) / today()));

    put(*l, Level::Warn, "careful");
    put(*l, Level::Error, "broken");
    // Writing at Fatal only records the entry. The checks below could not run if write() ended the
    // process.
    put(*l, Level::Fatal, "dead");
    EXPECT_EQ(lineCount(content("warn")), 1u);
    EXPECT_NE(content("warn").find("careful"), std::string::npos);
    EXPECT_EQ(lineCount(content("error")), 1u);
    EXPECT_NE(content("error").find("broken"), std::string::npos);
    EXPECT_NE(content("fatal").find("dead"), std::string::npos);
    EXPECT_FALSE(fs::exists(levelFile("info")));
}

// An unrecognised level name lets debug entries through; it does not make create fail.
TEST_F(LoggerTest, UnknownLevelWritesDebug) {
    settings_.level = "chatty";
    auto l = make();
    put(*l, Level::Debug, "details");
    EXPECT_NE(content("debug").find("details"), std::string::npos);
}

// Differs from the unknown name above: with an empty level, debug entries are dropped and info is
// the lowest one checked to be written.
TEST_F(LoggerTest, EmptyLevelMeansInfo) {
    settings_.level = "";
    auto l = make();
    put(*l, Level::Debug, "details");
    put(*l, Level::Info, "hello");
    EXPECT_FALSE(fs::exists(levelFile("debug")));
    EXPECT_EQ(lineCount(content("info")), 1u);
}

// Runs once without and once with the caller, since the caller key must slip in without disturbing
// the order of the others.
TEST_F(LoggerTest, JsonFormKeepsKeyOrderAndGluesPrefixToTime) {
    settings_.format = "json";
    settings_.prefix = "[brivanta]";
    for (bool showLine : {false, true}) {
        settings_.showLine = showLine;
        auto l = make();
        auto here = std::source_location::current();
        l->write(Level::Error, "Migrate table failed,err:",
                 {log::err("disk \"full\"\n"), log::field("count", 3), log::field("ratio", 0.25),
                  log::field("ok", true), log::field("took", std::chrono::milliseconds(1500))},
                 here);
        std::string text = content("error");
        // Clears the file so that the second pass also finds exactly one line.
        fs::remove(levelFile("error"));
        ASSERT_EQ(lineCount(text), 1u);
        ASSERT_EQ(text.back(), '\n');
        // The ordered variant keeps keys as they appear in the text. Plain nlohmann::json would
        // sort them and hide a wrong order.
        auto j = nlohmann::ordered_json::parse(text);
        std::vector<std::string> keys;
        for (auto& [k, v] : j.items()) keys.push_back(k);
        std::vector<std::string> want = {"level", "time", "message", "error", "count", "ratio", "ok", "took"};
        // Index 2 is just after level and time, so the caller comes before the message.
        if (showLine) want.insert(want.begin() + 2, "caller");
        EXPECT_EQ(keys, want);
        EXPECT_EQ(j["level"], "error");
        std::string time = j["time"];
        // rfind with position 0 tests for a prefix without searching further. The prefix is 10
        // characters long, so substr(10) below leaves the bare time, with no space between the
        // two.
        ASSERT_EQ(time.rfind("[brivanta]", 0), 0u) << time;
        EXPECT_TRUE(std::regex_match(time.substr(10), kTime)) << time;
        EXPECT_EQ(j["message"], "Migrate table failed,err:");
        EXPECT_EQ(j["error"], "disk \"full\"\n");
        EXPECT_EQ(j["count"], 3);
        EXPECT_EQ(j["ratio"], 0.25);
        EXPECT_EQ(j["ok"], true);
        // Durations are written as seconds in floating point: 1500 ms becomes 1.5.
        EXPECT_EQ(j["took"], 1.5);
        if (showLine) {
            EXPECT_EQ(j["caller"], "tests/logger_test.cpp:" + std::to_string(here.line()));
        }
    }
}

// Columns are time, level, message and fields. An entry without fields has three columns and no
// trailing tab.
TEST_F(LoggerTest, ConsoleFormIsTabSeparatedWithFieldsAsOneObject) {
    settings_.prefix = "P:";
    auto l = make();
    put(*l, Level::Info, "Redis connect ping response:",
        {log::field("name", "main"), log::field("pong", "PONG"), log::field("n", int64_t(-7)),
         log::field("took", log::Seconds{0.002})});
    put(*l, Level::Info, "no fields");
    auto lines = split(content("info"), '\n');
    ASSERT_EQ(lines.size(), 3u);
    // Two entries give three pieces, the last being the empty text after the final newline.
    EXPECT_EQ(lines[2], "");

    auto cols = split(lines[0], '\t');
    ASSERT_EQ(cols.size(), 4u) << lines[0];
    EXPECT_EQ(cols[0].substr(0, 2), "P:");
    EXPECT_TRUE(std::regex_match(cols[0].substr(2), kTime)) << cols[0];
    EXPECT_EQ(cols[1], "info");
    EXPECT_EQ(cols[2], "Redis connect ping response:");
    // Fields keep the order they were passed in, and this form puts a space after each colon and
    // comma, unlike the whole-entry JSON form.
    EXPECT_EQ(cols[3], R"({"name": "main", "pong": "PONG", "n": -7, "took": 0.002})");

    cols = split(lines[1], '\t');
    ASSERT_EQ(cols.size(), 3u) << lines[1];
    EXPECT_EQ(cols[2], "no fields");
}

TEST_F(LoggerTest, ShowLineAddsCallerOfTheLoggingCall) {
    settings_.showLine = true;
    log::install(make());
    // Names the line directly below, so nothing may be inserted between this statement and the
    // logging call.
    int line = __LINE__ + 1;
    log::warn("where am I", {log::field("k", 1)});
    auto cols = split(content("warn"), '\t');
    // The caller adds a fifth column, between the level and the message.
    ASSERT_EQ(cols.size(), 5u);
    // Named from the source root, never by the build machine's absolute path.
    EXPECT_EQ(cols[2], "tests/logger_test.cpp:" + std::to_string(line));
    EXPECT_EQ(cols[3], "where am I");
}

TEST_F(LoggerTest, ConsoleCopyIsIdenticalToTheFileLine) {
    settings_.logInConsole = true;
    settings_.encodeLevel = "CapitalColorLevelEncoder";
    auto l = make();
    testing::internal::CaptureStdout();
    put(*l, Level::Warn, "to both", {log::err("x")});
    put(*l, Level::Error, "also both");
    std::string out = testing::internal::GetCapturedStdout();
    // One entry went to each file, warn first, so joining the files in that order must reproduce
    // the console output byte for byte, colour codes included.
    EXPECT_EQ(out, content("warn") + content("error"));
    EXPECT_NE(content("warn").find("\t\x1b[33mWARN\x1b[0m\t"), std::string::npos);
}

TEST_F(LoggerTest, NoConsoleCopyByDefault) {
    auto l = make();
    testing::internal::CaptureStdout();
    put(*l, Level::Info, "file only");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lineCount(content("info")), 1u);
}

// Empty and unknown encoder names both give plain lowercase. The colour wraps only the level name
// and is reset right after it; Error and Panic share red, code 31.
TEST_F(LoggerTest, LevelEncoders) {
    using log::internal::encodeLevel;
    using log::internal::parseLevelEncoding;
    struct Case { const char* encoder; Level level; const char* want; };
    for (auto c : {Case{"LowercaseLevelEncoder", Level::Warn, "warn"},
                   Case{"", Level::DPanic, "dpanic"},
                   Case{"SomethingElse", Level::Info, "info"},
                   Case{"CapitalLevelEncoder", Level::Debug, "DEBUG"},
                   Case{"CapitalLevelEncoder", Level::Fatal, "FATAL"},
                   Case{"LowercaseColorLevelEncoder", Level::Debug, "\x1b[35mdebug\x1b[0m"},
                   Case{"LowercaseColorLevelEncoder", Level::Info, "\x1b[34minfo\x1b[0m"},
                   Case{"LowercaseColorLevelEncoder", Level::Warn, "\x1b[33mwarn\x1b[0m"},
                   Case{"CapitalColorLevelEncoder", Level::Error, "\x1b[31mERROR\x1b[0m"},
                   Case{"CapitalColorLevelEncoder", Level::Panic, "\x1b[31mPANIC\x1b[0m"}}) {
        EXPECT_EQ(encodeLevel(c.level, parseLevelEncoding(c.encoder)), c.want) << c.encoder;
    }
}

TEST_F(LoggerTest, ColouredLevelIsEscapedInJson) {
    settings_.format = "json";
    settings_.encodeLevel = "LowercaseColorLevelEncoder";
    auto l = make();
    put(*l, Level::Info, "m");
    EXPECT_NE(content("info").find(R"("level":"\u001b[34minfo\u001b[0m")"), std::string::npos)
        << content("info");
}

TEST_F(LoggerTest, CreateAnnouncesAndMakesAMissingDirectory) {
    testing::internal::CaptureStdout();
    // Calls create directly, because make() would swallow the notice being checked.
    auto l = log::create(settings_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "日志目录 " + settings_.director + " 不存在,创建中...\n");
    EXPECT_TRUE(fs::is_directory(settings_.director));

    testing::internal::CaptureStdout();
    // The directory exists by now, so a second create has nothing to announce.
    l = log::create(settings_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LoggerTest, MissingParentsAreCreatedByTheFirstEntry) {
    settings_.director = (root_ / "a" / "b" / "log").string();
    auto l = make();
    // Creation does not build a path whose parents are missing, and it still returns a usable
    // logger; the first entry makes the whole chain.
    EXPECT_FALSE(fs::exists(settings_.director));
    put(*l, Level::Info, "deep");
    EXPECT_EQ(lineCount(content("info")), 1u);
}

// Age is judged by modification time, not by name: "stale" carries no date and still goes. The
// sweep looks inside kept directories, and plain files stay however old they are.
TEST_F(LoggerTest, RetentionRemovesOldDirectoriesOnTheNextEntry) {
    settings_.retentionDay = 3;
    auto l = make();
    fs::path dir = settings_.director;
    auto now = std::chrono::system_clock::now();
    auto daysAgo = [&](int d) { return now - std::chrono::hours(24 * d); };
    fs::create_directories(dir / "2000-01-01" / "nested");
    std::ofstream(dir / "2000-01-01" / "nested" / "info.log") << "old\n";
    fs::create_directories(dir / "recent" / "stale");
    std::ofstream(dir / "old-file.txt") << "plain\n";
    // Backdating comes after all the content is made, because creating an entry in a directory
    // refreshes that directory's modification time. With a limit of 3 days, 4 days is too old and
    // 2 is not.
    setMtime(dir / "2000-01-01", daysAgo(4));
    setMtime(dir / "recent" / "stale", daysAgo(4));
    setMtime(dir / "recent", daysAgo(2));
    setMtime(dir / "old-file.txt", daysAgo(30));

    put(*l, Level::Error, "sweep now");  // any level sweeps the whole directory
    EXPECT_FALSE(fs::exists(dir / "2000-01-01"));
    EXPECT_TRUE(fs::is_directory(dir / "recent"));
    EXPECT_FALSE(fs::exists(dir / "recent" / "stale"));
    EXPECT_TRUE(fs::exists(dir / "old-file.txt"));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(lineCount(content("error")), 1u);
}

// Leaves retentionDay at its default, under which even a directory 400 days old survives a write.
TEST_F(LoggerTest, RetentionZeroKeepsEverything) {
    auto l = make();
    fs::path old = fs::path(settings_.director) / "1999-12-31";
    fs::create_directories(old);
    setMtime(old, std::chrono::system_clock::now() - std::chrono::hours(24 * 400));
    put(*l, Level::Info, "keep");
    EXPECT_TRUE(fs::is_directory(old));
}

// Drives the day writer with a clock the test controls, so that midnight can be crossed without
// waiting.
TEST_F(LoggerTest, NewDayGetsItsOwnFolder) {
    auto at = [](int mday, int h, int m, int s) {
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so 2 is March. A tm_isdst of -1 lets mktime
        // work out daylight saving, which keeps the result in true local time.
        tm.tm_year = 2025 - 1900; tm.tm_mon = 2; tm.tm_mday = mday;
        tm.tm_hour = h; tm.tm_min = m; tm.tm_sec = s; tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    };
    auto clockNow = at(1, 23, 59, 59);
    // The clock captures clockNow by reference, so the assignment below moves the writer's time.
    // One writer handles both days, which shows that it consults the clock again for each write.
    log::internal::DayFileWriter w(settings_.director, "info", 0, [&] { return clockNow; });
    ASSERT_TRUE(w.write("before\n").ok());
    clockNow = at(2, 0, 0, 1);
    ASSERT_TRUE(w.write("after\n").ok());
    fs::path dir = settings_.director;
    EXPECT_EQ(readFile(dir / "2025-03-01" / "info.log"), "before\n");
    EXPECT_EQ(readFile(dir / "2025-03-02" / "info.log"), "after\n");
}

TEST_F(LoggerTest, WriteFailureIsReportedOnStderrAndLoggingGoesOn) {
    settings_.logInConsole = true;
    auto l = make();
    fs::create_directories(levelFile("error"));  // a directory where the file should be
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    put(*l, Level::Error, "lost");
    put(*l, Level::Info, "kept");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d write error: open .*error\.log)")))
        << err;
    // An entry that could not be written to its file is left off the console as well, so the two
    // stay identical.
    EXPECT_EQ(out.find("lost"), std::string::npos);
    EXPECT_EQ(out, content("info"));
}

// Here the folder cannot be made, as a file already has its name. Unlike the failed open in the
// test above, this prints nothing on standard error.
TEST_F(LoggerTest, UnwritableDayFolderDropsTheEntrySilently) {
    auto l = make();
    std::ofstream(fs::path(settings_.director) / today()) << "a file, not a folder\n";
    testing::internal::CaptureStderr();
    put(*l, Level::Info, "dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoggerTest, BeforeInstallEntriesGoToStdoutInConsoleForm) {
    log::install(nullptr);
    testing::internal::CaptureStdout();
    log::info("starting", {log::field("port", 8888)});
    std::string out = testing::internal::GetCapturedStdout();
    auto cols = split(out, '\t');
    ASSERT_EQ(cols.size(), 4u) << out;
    EXPECT_TRUE(std::regex_match(cols[0], kTime));
    EXPECT_EQ(cols[1], "info");
    EXPECT_EQ(cols[2], "starting");
    // Splitting at tabs only leaves the entry's newline attached to the last column.
    EXPECT_EQ(cols[3], "{\"port\": 8888}\n");
}

// Even threads write info and odd ones warn, so each file receives 2 * 100 = 200 lines, and
// splitting gives 201 pieces. Retention is switched on so that writing is tested together with the
// sweep setting.
TEST_F(LoggerTest, ConcurrentWritersKeepLinesWhole) {
    settings_.retentionDay = 3;
    auto l = make();
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                put(*l, t % 2 ? Level::Warn : Level::Info, std::string(200, char('a' + t)));
        });
    for (auto& t : threads) t.join();
    for (auto level : {"info", "warn"}) {
        auto lines = split(content(level), '\n');
        ASSERT_EQ(lines.size(), size_t(kThreads / 2 * kEach + 1)) << level;
        // Stops before the empty last piece. A message of any length other than 200 would mean
        // that two entries had been mixed on one line.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            ASSERT_EQ(split(lines[i], '\t').at(2).size(), 200u);
    }
}

}  // namespace
