#include "identity/mini_user.hpp"

#include <array>
#include <functional>
#include <mutex>

#include "core/uniqueid.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "rewards/level_config.hpp"
#include "rewards/user_profile.hpp"

namespace brivanta::service {

namespace {

// Within the process: one of a fixed set of mutexes per open id, taken before a database
// session is leased, so that simultaneous first sign-ins queue here instead of holding
// sessions while they wait for the database lock.
std::mutex& processLock(const std::string& openId) {
    static std::array<std::mutex, 64> stripes;
    return stripes[std::hash<std::string>{}(openId) % stripes.size()];
}

// A lock on the open id for the rest of the transaction (nothing to do on SQLite, whose write
// transactions hold the database's write lock from BEGIN).
Status lockOpenId(db::Executor& tx, const std::string& mysqlLockName, const std::string& openId) {
    switch (tx.engine()) {
        case db::Engine::Sqlite:
            return {};
        case db::Engine::Postgres: {
            // Two-key form with a fixed first key: apart from advisory locks taken elsewhere.
            auto r = tx.query("SELECT 1 FROM (SELECT pg_advisory_xact_lock(7301, hashtext(?))) AS l", {openId});
            if (!r) return r.error();
            return {};
        }
        case db::Engine::Mysql: {
            auto r = tx.query("SELECT GET_LOCK(?, 30)", {mysqlLockName});
            if (!r) return r.error();
            int64_t got = 0;
            if (!r->rows.empty() && !r->rows[0].empty()) db::fromValue(r->rows[0][0], got);
            if (got != 1) return makeError("timed out waiting for the sign-in lock of this open id");
            return {};
        }
    }
    return {};
}

}  // namespace

Result<model::User> FindMiniUser(db::Executor& ex, const std::string& openId) {
    return db::Query<model::User>(ex).where("mini_open_id = ?", openId).preload("Avatar").first();
}

Result<MiniUser> CreateMiniUserOnce(db::Database& database, const std::string& openId,
                                    const std::string& sessionKey) {
    std::lock_guard processWide(processLock(openId));
    // MySQL lock names are at most 64 characters and shared by the whole server.
    const std::string lockName = "brivanta_mini_login_" + utils::MD5V(openId);
    MiniUser out;
    auto st = database.transaction([&](db::Executor& tx) -> Status {
        if (auto st = lockOpenId(tx, lockName, openId); !st) return st;
        auto body = [&]() -> Status {
            auto found = FindMiniUser(tx, openId);
            if (found) {
                out.user = std::move(found).value();
                return {};
            }
            if (!found.error().notFound()) return found.error();
            model::User user;
            user.Name = uniqueid::GenerateName();
            user.MiniOpenId = openId;
            user.SessionKey = sessionKey;
            if (auto st = db::create(tx, user); !st) return st;
            model::UserProfile profile;
            profile.UserId = user.Id;
            profile.MiniOpenId = openId;
            profile.Nickname = user.Name;
            profile.LevelId = model::kStartingLevelId;
            if (auto st = db::create(tx, profile); !st) return st;
            out.user = std::move(user);
            out.created = true;
            return {};
        };
        Status result = body();
        if (tx.engine() != db::Engine::Mysql) return result;
        // GET_LOCK belongs to the session, not to the transaction: commit first, so that the
        // next holder of the lock sees the new rows; the COMMIT that follows finds nothing to do.
        // Released early on failure, the rows are not committed and never will be.
        if (result) {
            if (auto c = tx.exec("COMMIT", {}); !c) result = c.error();
        }
        (void)tx.query("SELECT RELEASE_LOCK(?)", {lockName});
        return result;
    });
    if (!st) return st.error();
    return out;
}

}  // namespace brivanta::service
