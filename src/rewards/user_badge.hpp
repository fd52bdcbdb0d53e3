#pragma once
#include "db/relations.hpp"
#include "rewards/badge_config.hpp"

namespace brivanta::rewards {

// One badge won by one user. idx_user_badge lets a user hold a badge at most once.
struct UserBadge : BaseModel {
    std::string UserId;
    std::string BadgeId;  // BadgeConfig id
    db::Time AcquiredAt{};
    std::optional<BadgeConfig> Badge;

    // A row ready to insert, acquired now.
    static UserBadge Won(std::string userId, std::string badgeId) {
        UserBadge b;
        b.UserId = std::move(userId);
        b.BadgeId = std::move(badgeId);
        b.AcquiredAt = db::now();
        return b;
    }

    static const db::Schema<UserBadge>& schema() {
        static const auto s = db::Schema<UserBadge>("UserBadge")
                                  .base()
                                  .col("user_id", &UserBadge::UserId, "userId").size(50).notNull().index().unique("idx_user_badge").comment("用户id")
                                  .col("badge_id", &UserBadge::BadgeId, "badgeId").notNull().unique("idx_user_badge").comment("徽章配置ID")
                                  .col("acquired_at", &UserBadge::AcquiredAt, "acquiredAt").comment("获得时间")
                                  .indexOn("acquired_at")  // the dashboard's rewards per day
                                  .belongsTo("Badge", &UserBadge::Badge, &UserBadge::BadgeId, "badge");
        return s;
    }
};

inline void to_json(Json& j, const UserBadge& record) { j = db::recordJson(record); }

}  // namespace brivanta::rewards
