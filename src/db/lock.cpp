#include "db/lock.hpp"

#include <array>
#include <mutex>

#include "core/utils.hpp"

namespace brivanta::db {

namespace {

// The first 8 bytes of the name's MD5 as one advisory key. Single-key advisory locks live apart
// from the two-key ones taken elsewhere.
int64_t advisoryKey(const std::string& name) {
    const std::string hex = core::MD5V(name).substr(0, 16);
    return static_cast<int64_t>(std::stoull(hex, nullptr, 16));
}

// MySQL lock names are at most 64 characters and shared by the whole server.
std::string mysqlLockName(const std::string& name) { return "brivanta_" + core::MD5V(name); }

// One of a fixed set of mutexes per name.
std::mutex& processStripe(const std::string& name) {
    static std::array<std::mutex, 64> stripes;
    return stripes[std::hash<std::string>{}(name) % stripes.size()];
}

}  // namespace

Status lockedTransaction(Database& database, const std::string& name, const std::function<Status(Executor&)>& fn,
                         std::chrono::seconds wait) {
    switch (database.engine()) {
        case Engine::Sqlite:
            return database.transaction(fn);
        case Engine::Postgres:
            return database.transaction([&](Executor& tx) -> Status {
                auto r = tx.query("SELECT 1 FROM (SELECT pg_advisory_xact_lock(CAST(? AS BIGINT))) AS l", {advisoryKey(name)});
                if (!r) return r.error();
                return fn(tx);
            });
        case Engine::Mysql: {
            const std::string lockName = mysqlLockName(name);
            return database.transaction([&](Executor& tx) -> Status {
                auto r = tx.query("SELECT GET_LOCK(?, ?)", {lockName, int64_t(wait.count())});
                if (!r) return r.error();
                int64_t got = 0;
                if (!r->rows.empty() && !r->rows[0].empty()) fromValue(r->rows[0][0], got);
                // The lock's name is this system's own business: for the log only.
                if (got != 1) return internalError("timed out waiting for the database lock \"" + name + "\"");
                // GET_LOCK belongs to the session, not to the transaction, and the session goes
                // back to the pool: released on every way out, a throwing body included.
                // Released early on failure, the rows are not committed and never will be.
                struct Release {
                    Executor& tx;
                    const std::string& lockName;
                    ~Release() { (void)tx.query("SELECT RELEASE_LOCK(?)", {lockName}); }
                } release{tx, lockName};
                Status result = fn(tx);
                // Committed before the release, so that the next holder sees the rows; the
                // COMMIT that follows finds nothing to do.
                if (result) {
                    if (auto c = tx.exec("COMMIT", {}); !c) result = c.error();
                }
                return result;
            });
        }
    }
    return database.transaction(fn);
}

Status exclusiveTransaction(Database& database, const std::string& name, const std::function<Status(Executor&)>& fn,
                            std::chrono::seconds wait) {
    std::lock_guard processWide(processStripe(name));
    return lockedTransaction(database, name, fn, wait);
}

}  // namespace brivanta::db
