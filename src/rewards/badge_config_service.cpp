/*
 * Stores badges and builds the tree that clients browse. The tree is made in three steps: a sorted
 * read, bucketsOf to group the rows without disturbing their order, and treeOf to put the
 * dimensions in display order. Adding runs under a lock so that the check for a taken group and
 * tier and the insert act as one step.
 */
#include "rewards/badge_config_service.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "rewards/care_actions.hpp"

namespace brivanta::rewards {

namespace {

// Dimension and group buckets in order of first appearance; badges keep the read order.
struct Bucket {
    std::string dimension;
    std::vector<BadgeGroupNode> groups;
};
// The map holds positions in `list` rather than pointers, since the list may move its elements as
// it grows.
struct Buckets {
    std::vector<Bucket> list;
    std::map<std::string, size_t> byDimension;
};

// Rows A/g1, A/g2, B/g3, A/g1 become A with g1 (two badges) and g2, then B with g3.
Buckets bucketsOf(std::vector<BadgeConfig> badges) {
    Buckets buckets;
    for (auto& badge : badges) {
        // The size before the push is the index the new bucket will get; for a known dimension the
        // stored index is kept.
        auto [it, fresh] = buckets.byDimension.try_emplace(badge.Dimension, buckets.list.size());
        if (fresh) buckets.list.push_back({badge.Dimension, {}});
        auto& groups = buckets.list[it->second].groups;
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const BadgeGroupNode& n) { return n.groupId == badge.GroupId; });
        if (g == groups.end()) {
            groups.push_back({badge.GroupId, BadgeGroupLabel(badge.GroupId), {}});
            // push_back may reallocate and invalidate `g`, so it is taken again from the end.
            g = std::prev(groups.end());
        }
        // Moved last, because the dimension and group id are still read from the badge above.
        g->badges.push_back(std::move(badge));
    }
    return buckets;
}

// The known dimensions first, in their fixed order, then the others labelled with their code.
std::vector<BadgeDimensionNode> treeOf(Buckets buckets) {
    std::vector<BadgeDimensionNode> tree;
    for (const auto& known : kBadgeDimensions) {
        auto it = buckets.byDimension.find(std::string(known.code));
        if (it == buckets.byDimension.end()) continue;
        // Leaves this bucket's groups moved-from; the second loop passes over known dimensions and
        // so never reads them.
        tree.push_back({std::string(known.code), std::string(known.label), std::move(buckets.list[it->second].groups)});
    }
    for (auto& bucket : buckets.list) {
        bool known = std::any_of(kBadgeDimensions.begin(), kBadgeDimensions.end(),
                                 [&](const CodeLabel& d) { return d.code == bucket.dimension; });
        // Rows read as ZETA, PERSISTENCE, EXPERTISE come out as PERSISTENCE, EXPERTISE, ZETA.
        if (!known) tree.push_back({bucket.dimension, bucket.dimension, std::move(bucket.groups)});
    }
    return tree;
}

}  // namespace

Status BadgeConfigService::AddBadgeConfig(const CreateBadge& req) const {
    BadgeConfig badge;
    badge.Name = req.name;
    badge.Description = req.description;
    badge.IconId = req.iconId;
    badge.Dimension = req.dimension;
    badge.GroupId = req.groupId;
    badge.Tier = req.tier;
    badge.TargetAction = req.targetAction;
    badge.Threshold = req.threshold;
    badge.Comparator = req.comparator;
    badge.RewardSunlight = req.rewardSunlight;
    badge.Sort = req.sort;
    // Adds of one group and tier queue here, in every process, so that the check sees the
    // other's row.
    const std::string lock = "badge:" + badge.GroupId + ":" + std::to_string(badge.Tier);
    // Group "water_master" and tier 2 lock "badge:water_master:2", so adds to other tiers or
    // groups do not wait.
    return db::exclusiveTransaction(database_, lock, [&](db::Executor& tx) -> Status {
        auto free = db::Query<BadgeConfig>(tx)
                        .where("group_id = ? AND tier = ?", badge.GroupId, badge.Tier)
                        .requireNone(makeError("该组下该等级徽章已存在", ErrorKind::Conflict));
        // Returning the failed status here skips the insert.
        if (!free) return free;
        return db::create(tx, badge);
    });
}

// Looks the row up first, because only the read tells an unknown id from a database failure.
Status BadgeConfigService::UpdateBadgeConfig(const UpdateBadge& req) const {
    auto existing = db::Query<BadgeConfig>(database_).where("id = ?", req.id).first();
    if (!existing) {
        if (existing.error().notFound()) return makeError("记录不存在", ErrorKind::NotFound);
        return existing.error();
    }
    auto r = db::Query<BadgeConfig>(database_)
                 .where("id = ?", req.id)
                 .updates({{"name", req.name},
                           {"description", req.description},
                           {"icon_id", req.iconId},
                           {"dimension", req.dimension},
                           {"group_id", req.groupId},
                           {"tier", req.tier},
                           {"target_action", req.targetAction},
                           {"threshold", req.threshold},
                           {"comparator", req.comparator},
                           {"reward_sunlight", req.rewardSunlight},
                           {"sort", req.sort}});
    if (!r) return r.error();
    return {};
}

Result<BadgeConfig> BadgeConfigService::GetBadgeConfig(const std::string& id) const {
    return db::Query<BadgeConfig>(database_).where("id = ?", id).preload("Icon").first();
}

Status BadgeConfigService::DeleteBadgeConfig(const std::string& id) const {
    auto r = db::Query<BadgeConfig>(database_).where("id = ?", id).remove();
    if (!r) return r.error();
    return {};
}

Result<std::vector<BadgeDimensionNode>> BadgeConfigService::GetBadgeTree() const {
    // Groups follow their id and badges their tier, then sort. The descending dimension order
    // survives only among dimensions that kBadgeDimensions does not list.
    auto badges = db::Query<BadgeConfig>(database_)
                      .order("dimension desc, group_id asc, tier asc, sort asc")
                      .preload("Icon")
                      .find();
    if (!badges) return badges.error();
    return treeOf(bucketsOf(std::move(*badges)));
}

}  // namespace brivanta::rewards
