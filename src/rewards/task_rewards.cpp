/*
 * Works out and stores what one completed task earns, inside a transaction that the caller opened.
 * LockProfile comes first and holds the profile row; Pay then computes the new balances from that
 * snapshot, finds the level, updates the profile and goes on to the badge. The lock must last
 * across both calls, because Pay writes the balances as finished values and would overwrite a
 * payment made in between.
 */
#include "rewards/task_rewards.hpp"

#include <set>
#include <vector>

#include "db/query.hpp"
#include "rewards/care_actions.hpp"
#include "rewards/user_badge.hpp"

namespace brivanta::rewards {

namespace {

// One badge per completion: the highest tier that qualifies, the first read among equals.
const BadgeConfig* bestQualifying(const std::vector<BadgeConfig>& badges,
                                         const std::set<std::string>& held, int64_t actionCount) {
    const BadgeConfig* won = nullptr;
    for (const auto& b : badges) {
        // With thresholds 1, 10 and 50 at tiers 1, 2 and 3, a count of 12 and the first badge
        // held, tier 3 is still out of reach and tier 2 wins.
        if (held.count(b.Id) || actionCount < b.Threshold) continue;
        if (!won || b.Tier > won->Tier) won = &b;
    }
    // Points into badges, so the vector must outlive the result; null when nothing qualifies.
    return won;
}

}  // namespace

Result<UserProfile> TaskRewards::LockProfile(db::Executor& tx, const std::string& userId) const {
    return db::Query<UserProfile>(tx).where("user_id = ?", userId).forUpdate().take();
}

Result<LevelConfig> TaskRewards::levelFor(db::Executor& tx, int64_t totalSunlight) const {
    // Picks the highest threshold already reached: with levels at 0, 100 and 300, a total of 250
    // fits the first two and gets the one at 100. The id order settles equal thresholds the same
    // way each time.
    auto level = db::Query<LevelConfig>(tx)
                     .where("min_sunlight <= ?", totalSunlight)
                     .order("min_sunlight DESC")
                     .order("id ASC")
                     .take();
    if (!level && level.error().notFound()) return makeError("等级配置异常");
    return level;
}

Result<TaskReward> TaskRewards::Pay(db::Executor& tx, const UserProfile& profile, std::string_view action) const {
    const CareAction& care = CareActionOf(action);
    // This name becomes part of the SQL text below, so it must be a column name from the care
    // action's entry.
    const std::string counter(care.counterColumn);
    const int64_t total = profile.TotalSunlight + kSunlightPerTask;
    auto level = levelFor(tx, total);
    if (!level) return level.error();
    auto paid = db::Query<UserProfile>(tx).where("user_id = ?", profile.UserId).updates({
        {counter, db::Expr{counter + " + 1", {}}},
        {"current_sunlight", profile.CurrentSunlight + kSunlightPerTask},
        {"total_sunlight", total},
        {"level_id", level->Id},
    });
    if (!paid) return paid.error();

    // The snapshot predates the update, so one is added here: a stored 9 counts as 10, as the row
    // now does. An action without a count member passes 0, which only a threshold of 0 or less can
    // meet.
    const int64_t actionCount = care.count ? profile.*care.count + 1 : 0;
    auto badge = awardBadge(tx, profile.UserId, action, actionCount);
    if (!badge) return badge.error();
    const bool levelUp = level->Id != profile.LevelId;
    return TaskReward{std::move(level).value(), levelUp, std::move(badge).value()};
}

Result<std::optional<BadgeConfig>> TaskRewards::awardBadge(db::Executor& tx, const std::string& userId,
                                                                  std::string_view action,
                                                                  int64_t actionCount) const {
    // Failed reads of the held badges or of the badge list win no badge; they do not fail.
    std::set<std::string> held;
    if (auto owned = db::Query<UserBadge>(tx).where("user_id = ?", userId).find())
        for (const auto& b : *owned) held.insert(b.BadgeId);
    std::vector<BadgeConfig> badges;
    if (auto r = db::Query<BadgeConfig>(tx).where("target_action = ?", action).preload("Icon").find())
        badges = std::move(r).value();
    const BadgeConfig* won = bestQualifying(badges, held, actionCount);
    if (!won) return std::optional<BadgeConfig>{};
    UserBadge badge = UserBadge::Won(userId, won->Id);
    // Inserted before the payment, so that idx_user_badge stops a second win of the same badge
    // before any sunlight is added. The payment is an SQL increment because Pay has already raised
    // the balance: 100 became 150, and a reward of 30 makes it 180.
    if (auto st = db::create(tx, badge); !st) return st.error();
    // The badge reward is spendable only: it never moves the level.
    auto reward = db::Query<UserProfile>(tx).where("user_id = ?", userId).updates(
        {{"current_sunlight", db::Expr{"current_sunlight + ?", {won->RewardSunlight}}}});
    if (!reward) return reward.error();
    return std::optional<BadgeConfig>(*won);
}

}  // namespace brivanta::rewards
