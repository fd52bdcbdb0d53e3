// Copies of a SQLite database taken while another connection writes to it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/sqlite_backup.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

// Owns a fresh directory and deletes it with everything inside. Tests declare it first, so it is
// destroyed last, also when an ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/brivanta-backup-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Opens the file, creating it if it is missing; the caller closes the handle. With the busy
// timeout a statement that meets a lock retries for up to 10 s before it fails with SQLITE_BUSY.
sqlite3* openDb(const fs::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// Reads the first column of the first row. No row or a failed statement gives -1, which none of
// the expected values equals; after a failed prepare the statement is null, which step reports as
// misuse and finalize ignores.
int64_t scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

}  // namespace

// A writer moves amounts between two accounts in transactions; every copy shows a total that
// no transaction was halfway through, and the restored file reads the same.
TEST(SqliteBackup, CopiesUnderWritesAreConsistentAndRestore) {
    TempDir dir;
    const fs::path live = dir.path / "live.db";
    sqlite3* db = openDb(live);
    // In WAL mode readers do not block the writer, and recent commits may still sit in the -wal
    // file beside the database, so copying the main file alone could miss them.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; CREATE TABLE account(id INTEGER PRIMARY KEY, amount INTEGER);"
                           "INSERT INTO account VALUES (1, 1000), (2, 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> moves{0};
    std::thread writer([&] {
        while (!stop) {
            // The sum is 1000 only between transactions. After 24 moves the accounts hold 976 and
            // 24; after the next first UPDATE they hold 975 and 24, so a copy taken there would
            // show 999. BEGIN IMMEDIATE takes the write lock at the start, where the busy timeout
            // can wait for it.
            ASSERT_EQ(sqlite3_exec(db,
                                   "BEGIN IMMEDIATE; UPDATE account SET amount = amount - 1 WHERE id = 1;"
                                   "UPDATE account SET amount = amount + 1 WHERE id = 2; COMMIT;",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            ++moves;
        }
    });
    while (moves < 10) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) {
        const fs::path copy = dir.path / ("copy" + std::to_string(i) + ".db");
        ASSERT_TRUE(db::backupSqlite(live.string(), copy.string()).ok());
        // Checked before the copy is opened, since opening a database can itself create side
        // files. The copy has to be complete as a single file.
        EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
        sqlite3* c = openDb(copy);
        EXPECT_EQ(scalar(c, "SELECT SUM(amount) FROM account"), 1000);
        sqlite3_close(c);
    }
    const int64_t before = moves;
    while (moves < before + 10) std::this_thread::yield();  // the writer went on during the copies
    // The writer uses this connection, so it is joined before the close, and the live file has no
    // open connection when it is restored.
    stop = true;
    writer.join();
    sqlite3_close(db);

    const fs::path copy = dir.path / "copy4.db";
    sqlite3* c = openDb(copy);
    // The expected value comes from the last copy. The writer went on after that copy, so the live
    // file holds a larger amount by now, and finding this one after the restore shows that the
    // content was replaced.
    const int64_t moved = scalar(c, "SELECT amount FROM account WHERE id = 2");
    sqlite3_close(c);
    ASSERT_TRUE(db::restoreSqlite(copy.string(), live.string()).ok());
    db = openDb(live);
    EXPECT_EQ(scalar(db, "SELECT amount FROM account WHERE id = 2"), moved);
    EXPECT_EQ(scalar(db, "SELECT SUM(amount) FROM account"), 1000);
    sqlite3_close(db);
}

TEST(SqliteBackup, AFileThatIsNoDatabaseIsNeitherRestoredNorCopied) {
    TempDir dir;
    const fs::path live = dir.path / "live.db", junk = dir.path / "junk.db";
    sqlite3* db = openDb(live);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (7);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The temporary stream is closed at the end of the statement, so all 8192 bytes are in the
    // file before the restore reads it.
    std::ofstream(junk) << std::string(8192, 'x');
    auto restored = db::restoreSqlite(junk.string(), live.string());
    ASSERT_FALSE(restored.ok());
    db = openDb(live);
    EXPECT_EQ(scalar(db, "SELECT x FROM t"), 7);
    sqlite3_close(db);
    // A failed copy leaves the earlier backup in place.
    const fs::path target = dir.path / "backup.db";
    ASSERT_TRUE(db::backupSqlite(live.string(), target.string()).ok());
    // A plain SQLite open would create a missing file as an empty database, so this makes sure
    // that a missing source is an error and not an empty backup.
    EXPECT_FALSE(db::backupSqlite((dir.path / "missing.db").string(), target.string()).ok());
    EXPECT_FALSE(db::backupSqlite(junk.string(), target.string()).ok());
    // Both failed copies aimed at this file, and the row from the good copy must still be there.
    db = openDb(target);
    EXPECT_EQ(scalar(db, "SELECT x FROM t"), 7);
    sqlite3_close(db);
}
