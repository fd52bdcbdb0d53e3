/*
 * Holds the bodies of the badge add and update requests, with the JSON names their members are
 * bound to.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/fields.hpp"
#include "rewards/badge_config.hpp"

namespace brivanta::rewards {

struct CreateBadge {
    using Stores = BadgeConfig;
    std::string name, description, iconId, dimension, groupId;
    // A tier or sort left out stays 0, which an insert leaves to the column default of 1.
    int tier = 0;
    std::string targetAction;
    int64_t threshold = 0;
    std::string comparator;
    int64_t rewardSunlight = 0;
    int sort = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name", s.name); v("description", s.description); v("iconId", s.iconId);
        v("dimension", s.dimension); v("groupId", s.groupId); v("tier", s.tier);
        v("targetAction", s.targetAction); v("threshold", s.threshold); v("comparator", s.comparator);
        v("rewardSunlight", s.rewardSunlight); v("sort", s.sort);
    }
};

// Its fields hides the inherited one, so it has to call CreateBadge::fields itself; without that
// call only the id would be bound.
struct UpdateBadge : CreateBadge {
    std::string id;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required);
        CreateBadge::fields(s, v);
    }
};

}  // namespace brivanta::rewards
