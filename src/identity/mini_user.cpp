#include "identity/mini_user.hpp"

#include "core/uniqueid.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "rewards/level_config.hpp"
#include "rewards/user_profile.hpp"

namespace brivanta::identity {

namespace {

// The user of openId, found or made with its player profile, inside the locked transaction.
Status findOrCreate(db::Executor& tx, const std::string& openId, const std::string& sessionKey, MiniUser& out) {
    auto found = FindMiniUser(tx, openId);
    if (found) {
        out.user = std::move(found).value();
        return {};
    }
    if (!found.error().notFound()) return found.error();
    User user;
    user.Name = uniqueid::GenerateName();
    user.MiniOpenId = openId;
    user.SessionKey = sessionKey;
    if (auto st = db::create(tx, user); !st) return st;
    rewards::UserProfile profile;
    profile.UserId = user.Id;
    profile.MiniOpenId = openId;
    profile.Nickname = user.Name;
    profile.LevelId = rewards::kStartingLevelId;
    if (auto st = db::create(tx, profile); !st) return st;
    out.user = std::move(user);
    out.created = true;
    return {};
}

}  // namespace

// Named by the open id's digest, so that the open id itself never shows in a lock name or a
// timeout text.
std::string miniUserLock(const std::string& openId) { return "mini-login:" + core::MD5V(openId); }

Result<User> FindMiniUser(db::Executor& ex, const std::string& openId) {
    return db::Query<User>(ex).where("mini_open_id = ?", openId).preload("Avatar").first();
}

Result<MiniUser> CreateMiniUserOnce(db::Database& database, const std::string& openId,
                                    const std::string& sessionKey) {
    MiniUser out;
    auto st = db::exclusiveTransaction(database, miniUserLock(openId), [&](db::Executor& tx) {
        return findOrCreate(tx, openId, sessionKey, out);
    });
    if (!st) return st.error();
    return out;
}

}  // namespace brivanta::identity
