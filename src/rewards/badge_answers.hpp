/*
 * Shapes the badge tree as sent to clients: dimensions hold groups, and groups hold badges.
 */
#pragma once
#include <string>
#include <vector>

#include "rewards/badge_config.hpp"

namespace brivanta::rewards {

struct BadgeGroupNode {
    std::string groupId;
    std::string groupLabel;
    // Their order is the order in which the service read them, so the lowest tier comes first.
    std::vector<BadgeConfig> badges;  // each with its icon
    template <class S, class V> static void fields(S& s, V& v) {
        v("groupId", s.groupId); v("groupLabel", s.groupLabel); v("badges", s.badges);
    }
};

struct BadgeDimensionNode {
    std::string dimension;
    std::string label;
    std::vector<BadgeGroupNode> groups;
    template <class S, class V> static void fields(S& s, V& v) {
        v("dimension", s.dimension); v("label", s.label); v("groups", s.groups);
    }
};

}  // namespace brivanta::rewards
