/*
 * Prints executed SQL statements to stdout in colour and, when asked, passes a plain copy to the
 * structured logger. The mode chosen at construction and the statement's outcome decide in
 * prints() whether anything is written. record() then picks one of three layouts, for failed, slow
 * or ordinary statements, and builds both forms side by side so that colour codes stay out of the
 * structured copy.
 */
#include "db/sql_log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/request_id.hpp"

namespace brivanta::db {

namespace {
constexpr const char* Reset = "\033[0m";
constexpr const char* Green = "\033[32m";
constexpr const char* Yellow = "\033[33m";
constexpr const char* Magenta = "\033[35m";
constexpr const char* BlueBold = "\033[34;1m";
constexpr const char* MagentaBold = "\033[35;1m";
constexpr const char* RedBold = "\033[31;1m";

std::string stamp() {
    std::time_t t = std::time(nullptr);
    // localtime_r fills a local struct, so threads logging at once do not share localtime's static
    // buffer.
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}
}  // namespace

SqlLog::SqlLog(std::string logMode, bool structured) : structured_(structured) {
    // Lowercasing lets "WARN" match as well; an unrecognised mode falls through to Info, the most
    // talkative one.
    std::transform(logMode.begin(), logMode.end(), logMode.begin(), ::tolower);
    if (logMode == "silent") mode_ = Mode::Silent;
    else if (logMode == "error") mode_ = Mode::Error;
    else if (logMode == "warn") mode_ = Mode::Warn;
    else mode_ = Mode::Info;
}

bool SqlLog::prints(std::chrono::steady_clock::duration elapsed, bool failed) const {
    if (mode_ == Mode::Silent) return false;
    const bool slow = elapsed >= kSlowThreshold;
    // The comparisons rely on the modes being ordered from Silent up to Info. Error prints
    // failures only, Warn adds slow statements, and Info prints everything.
    return failed || (slow && mode_ >= Mode::Warn) || mode_ >= Mode::Info;
}

void SqlLog::record(const std::source_location& where, std::chrono::steady_clock::duration elapsed, long long rows,
                    const std::string& shownSql, const std::string& error) const {
    const bool failed = !error.empty();
    if (!prints(elapsed, failed)) return;
    const bool slow = elapsed >= kSlowThreshold;

    const std::string location = log::callerText(where);
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    // A negative count means the number of rows is unknown and shows as a dash, while 0 is printed
    // as a real count.
    const std::string rowText = rows < 0 ? "-" : std::to_string(rows);
    std::string colored, plain;
    // Failure is tested before slowness, so a slow statement that failed shows its error and not
    // the slow note.
    if (failed) {
        colored = fmt::format("{}{} {}{}\n{}{}[{:.3f}ms] {}[rows:{}]{} {}", RedBold, location, MagentaBold, error, Reset,
                              Yellow, ms, BlueBold, rowText, Reset, shownSql);
        plain = fmt::format("{} {}\n[{:.3f}ms] [rows:{}] {}", location, error, ms, rowText, shownSql);
    } else if (slow) {
        const std::string note = fmt::format("SLOW SQL >= {}ms", kSlowThreshold.count());
        colored = fmt::format("{}{} {}{}\n{}{}[{:.3f}ms] {}[rows:{}]{} {}{}", Green, location, Yellow, note, Reset,
                              RedBold, ms, Yellow, rowText, Magenta, shownSql, Reset);
        plain = fmt::format("{} {}\n[{:.3f}ms] [rows:{}] {}", location, note, ms, rowText, shownSql);
    } else {
        colored = fmt::format("{}{}\n{}{}[{:.3f}ms] {}[rows:{}]{} {}", Green, location, Reset, Yellow, ms, BlueBold,
                              rowText, Reset, shownSql);
        plain = fmt::format("{}\n[{:.3f}ms] [rows:{}] {}", location, ms, rowText, shownSql);
    }
    // The request the statement serves, on the printed line; the structured copy carries it
    // as its field.
    const std::string_view requestId = core::currentRequestId();
    const std::string request = requestId.empty() ? "" : fmt::format(" [request:{}]", requestId);
    std::string line = "\r\n" + stamp() + request + " " + colored + "\n";
    // The whole entry goes out in one fwrite, which keeps entries from parallel threads from
    // mixing; the flush makes it visible at once.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (structured_) {
        // The level follows the configured mode, not the outcome: in Info mode a failed statement
        // is also logged as info.
        if (mode_ == Mode::Error) log::error(plain);
        else if (mode_ == Mode::Warn) log::warn(plain);
        else log::info(plain);
    }
}

}  // namespace brivanta::db
