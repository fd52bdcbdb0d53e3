#pragma once
#include <string>
#include <vector>

#include "core/result.hpp"
#include "rewards/badge_answers.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/badge_requests.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::rewards {

class BadgeConfigService {
public:
    explicit BadgeConfigService(db::Database& database) : database_(database) {}

    // Refused with "该组下该等级徽章已存在" (Conflict) unless looking up (group, tier) over every
    // dimension ends in "not found"; the lookup uses the tier as sent, even when 0 then stores as 1.
    Status AddBadgeConfig(const CreateBadge& req) const;
    // "记录不存在" (NotFound) for an unknown id; otherwise writes all eleven columns from the request,
    // so a field left out clears its column. (group, tier) is not checked here.
    Status UpdateBadgeConfig(const UpdateBadge& req) const;
    // The badge with its icon.
    Result<BadgeConfig> GetBadgeConfig(const std::string& id) const;
    // Soft delete; won badges (UserBadge rows) stay. An unknown id succeeds.
    Status DeleteBadgeConfig(const std::string& id) const;
    // Every badge grouped by dimension, then group: the known dimensions first in their fixed
    // order, then the others labelled with their code. Empty when there is no badge.
    Result<std::vector<BadgeDimensionNode>> GetBadgeTree() const;

private:
    db::Database& database_;
};

}  // namespace brivanta::rewards
