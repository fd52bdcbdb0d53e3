#pragma once
// The SQL log: statements judged by log-mode, printed on standard output in colour (with the
// id of the request they serve) and, when asked, copied into the application log.
#include <chrono>
#include <source_location>
#include <string>

namespace brivanta::db {

class SqlLog {
public:
    SqlLog(std::string logMode, bool structured);

    // Whether record() prints a statement that took `elapsed` and failed or not: the shown
    // statement text is written only then.
    bool prints(std::chrono::steady_clock::duration elapsed, bool failed) const;
    // rows < 0: unknown. error empty: the statement succeeded.
    void record(const std::source_location& where, std::chrono::steady_clock::duration elapsed, long long rows,
                const std::string& shownSql, const std::string& error) const;

    static constexpr std::chrono::milliseconds kSlowThreshold{200};

private:
    enum class Mode { Silent, Error, Warn, Info } mode_;
    bool structured_;
};

}  // namespace brivanta::db
