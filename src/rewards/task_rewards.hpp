#pragma once
// What a completed care task pays: sunlight to both balances, the level that the lifetime
// sunlight reaches, the action's profile counter, and at most one badge.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"
#include "rewards/user_profile.hpp"

namespace brivanta::db { class Executor; }

namespace brivanta::rewards {

// Sunlight earned by one completed task, added to both balances.
inline constexpr int64_t kSunlightPerTask = 50;

// What one completion earned.
struct TaskReward {
    LevelConfig level;  // the level after the payment
    bool levelUp = false;
    std::optional<BadgeConfig> badge;  // with its icon
};

// Runs inside the caller's transaction.
class TaskRewards {
public:
    // The caller's profile, locked until the transaction ends; fails without one.
    Result<UserProfile> LockProfile(db::Executor& tx, const std::string& userId) const;

    // Pays one completed task of `action` to `profile` (as LockProfile read it). Fails, for the
    // caller to roll back, when no level fits the new lifetime sunlight.
    Result<TaskReward> Pay(db::Executor& tx, const UserProfile& profile, std::string_view action) const;

private:
    Result<LevelConfig> levelFor(db::Executor& tx, int64_t totalSunlight) const;
    // The badge this completion wins, if any, inserted and its sunlight paid.
    Result<std::optional<BadgeConfig>> awardBadge(db::Executor& tx, const std::string& userId,
                                                         std::string_view action, int64_t actionCount) const;
};

}  // namespace brivanta::rewards
