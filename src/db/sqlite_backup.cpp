#include "db/sqlite_backup.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace brivanta::db {

namespace {

// Writers of the serving process hold the file only briefly; the copy waits for them.
constexpr int kBusyMilliseconds = 30000;

struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Close>;

Result<Connection> openFile(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) return makeError("open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(raw, kBusyMilliseconds);
    return db;
}

Status exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return makeError(std::string(sql) + ": " + text);
}

// PRAGMA quick_check answers one row "ok", or one row per damage found.
Status quickCheck(sqlite3* db, const std::string& path) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr) != SQLITE_OK)
        return makeError(path + " is not a SQLite database: " + sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    std::string verdict;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(raw, 0);
        verdict += (verdict.empty() ? "" : "; ") + std::string(text ? reinterpret_cast<const char*>(text) : "");
    }
    if (rc != SQLITE_DONE) return makeError(path + " is not a usable SQLite database: " + sqlite3_errmsg(db));
    if (verdict != "ok") return makeError(path + " fails SQLite's quick check: " + verdict);
    return {};
}

// One step of -1 copies every page under one read snapshot of the source; smaller steps would
// start over each time the serving process writes, and never end under a steady load.
Status copyPages(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return makeError(std::string("backup: ") + sqlite3_errmsg(to));
    int rc;
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return makeError(std::string("backup: ") + sqlite3_errstr(rc));
    if (finished != SQLITE_OK) return makeError(std::string("backup: ") + sqlite3_errmsg(to));
    return {};
}

}  // namespace

Status backupSqlite(const std::string& from, const std::string& to) {
    if (!std::filesystem::exists(from)) return makeError("no database file " + from);
    // Written beside the target and renamed over it: a failed copy never replaces a good one.
    const std::string partial = to + ".partial";
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    {
        auto source = openFile(from, SQLITE_OPEN_READWRITE);
        if (!source) return source.error();
        auto copy = openFile(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!copy) return copy.error();
        Status st = copyPages(source->get(), copy->get());
        // The copy keeps the source's WAL mode; a single file is what a backup should be.
        if (st) st = exec(copy->get(), "PRAGMA journal_mode = DELETE");
        if (st) st = quickCheck(copy->get(), partial);
        if (!st) {
            copy->reset();
            std::filesystem::remove(partial, ec);
            return st;
        }
    }
    std::filesystem::rename(partial, to, ec);
    if (ec) return makeError("rename " + partial + " to " + to + ": " + ec.message());
    return {};
}

Status restoreSqlite(const std::string& from, const std::string& to) {
    auto copy = openFile(from, SQLITE_OPEN_READWRITE);
    if (!copy) return copy.error();
    if (auto st = quickCheck(copy->get(), from); !st) return st;
    const auto dir = std::filesystem::path(to).parent_path();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    // Through SQLite rather than by copying the file, so that a write-ahead log the database
    // still has is replaced along with it instead of being replayed over the restored pages.
    auto target = openFile(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!target) return target.error();
    if (auto st = copyPages(copy->get(), target->get()); !st) return st;
    return quickCheck(target->get(), to);
}

}  // namespace brivanta::db
