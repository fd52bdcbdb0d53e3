#pragma once
// The user of a WeChat open id, and its creation with the player profile at the first
// sign-in, so that simultaneous first sign-ins of one open id make exactly one of each.
#include <string>

#include "core/result.hpp"
#include "identity/user.hpp"

namespace brivanta::db {
class Database;
class Executor;
}  // namespace brivanta::db

namespace brivanta::identity {

// The name of the database lock that creations of the user of openId hold.
std::string miniUserLock(const std::string& openId);

// The first user (by primary key, not deleted) whose mini_open_id is openId, with its avatar;
// "record not found" when there is none.
Result<User> FindMiniUser(db::Executor& ex, const std::string& openId);

struct MiniUser {
    User user;
    bool created = false;  // false: another sign-in had made it first
};

// In one transaction: the user of openId if one exists by now, else a new User (generated
// name, the open id, the session key) and its UserProfile (same name, the starting level,
// zero counters). On failure neither record is kept. Serialised per open id within the process
// and in the database (SQLite: the write lock taken at BEGIN; PostgreSQL: a transaction
// advisory lock; MySQL: a named lock held until the commit), so the later of two simultaneous
// first sign-ins finds the user that the earlier one made.
Result<MiniUser> CreateMiniUserOnce(db::Database& database, const std::string& openId,
                                    const std::string& sessionKey);

}  // namespace brivanta::identity
