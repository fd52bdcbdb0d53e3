#pragma once
// The caller's own pages: the player profile with avatar and level, its name and avatar, the
// things starred and the badges won. Every operation acts on the caller's id only.
#include <string>
#include <vector>

#include "community/user_star.hpp"
#include "core/result.hpp"
#include "profile/profile_requests.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"

namespace brivanta::encyclopedia { class WikiService; }

namespace brivanta::db { class Database; }

namespace brivanta::profile {

class UserProfileService {
public:
    UserProfileService(db::Database& database, const encyclopedia::WikiService& wikis) : database_(database), wikis_(wikis) {}

    // The profile's and the user's name and avatar together, or neither. A caller without a
    // profile, or an avatar id that names no picture, is not an error.
    Status UpdateProfile(const std::string& userId, const profile::UpdateProfile& req) const;
    // With avatar and level (null when they name nothing); not found without a profile.
    Result<rewards::UserProfile> ProfileDetail(const std::string& userId) const;

    struct StarPage {
        std::vector<community::UserStar> list;
        int64_t total = 0;
    };
    // Newest star first, each with its entry or post and that one's pictures; a fixed number of
    // statements whatever the page size.
    Result<StarPage> MyStars(const std::string& userId, const StarsPageReq& req) const;
    // In the order they were won, each with its badge (null once deleted) and the badge's icon.
    Result<std::vector<rewards::UserBadge>> MyBadges(const std::string& userId) const;

private:
    Status attachEntries(std::vector<community::UserStar>& stars) const;

    db::Database& database_;
    const encyclopedia::WikiService& wikis_;
};

}  // namespace brivanta::profile
