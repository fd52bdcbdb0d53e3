#include "identity/mini_user.hpp"

#include <array>
#include <functional>
#include <mutex>

#include "core/uniqueid.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "db/lock.hpp"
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

// The database lock of one open id; named by its digest so that the open id itself never
// shows in a lock name or a timeout text.
std::string lockName(const std::string& openId) { return "mini-login:" + utils::MD5V(openId); }

// The user of openId, found or made with its player profile, inside the locked transaction.
Status findOrCreate(db::Executor& tx, const std::string& openId, const std::string& sessionKey, MiniUser& out) {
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
}

}  // namespace

Result<model::User> FindMiniUser(db::Executor& ex, const std::string& openId) {
    return db::Query<model::User>(ex).where("mini_open_id = ?", openId).preload("Avatar").first();
}

Result<MiniUser> CreateMiniUserOnce(db::Database& database, const std::string& openId,
                                    const std::string& sessionKey) {
    std::lock_guard processWide(processLock(openId));
    MiniUser out;
    auto st = db::lockedTransaction(database, lockName(openId), [&](db::Executor& tx) {
        return findOrCreate(tx, openId, sessionKey, out);
    });
    if (!st) return st.error();
    return out;
}

}  // namespace brivanta::service
