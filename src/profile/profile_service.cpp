/*
 * Reads and writes the caller's profile pages through db::Query, with user_id (or the user's own
 * id) as the filter of each query. Linked rows such as avatar, level, post pictures and badge
 * icons come by preload. Starred encyclopedia entries are the exception: attachEntries fetches
 * them through the wiki service once the page of stars is known.
 */
#include "profile/profile_service.hpp"

#include <unordered_map>

#include "db/database.hpp"
#include "db/query.hpp"
#include "encyclopedia/wiki_service.hpp"
#include "identity/user.hpp"

namespace brivanta::profile {

Status UserProfileService::UpdateProfile(const std::string& userId, const profile::UpdateProfile& req) const {
    // Name and avatar are kept in two tables, so both updates share one transaction. Only a failed
    // statement is an error; the number of rows changed is not looked at.
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto profile = db::Query<rewards::UserProfile>(tx).where("user_id = ?", userId).updates(
            {{"nick_name", req.nickname}, {"avatar_id", req.avatarId}});
        if (!profile) return profile.error();
        auto user = db::Query<identity::User>(tx).where("id = ?", userId).updates(
            {{"name", req.nickname}, {"avatar_id", req.avatarId}});
        if (!user) return user.error();
        return {};
    });
}

Result<rewards::UserProfile> UserProfileService::ProfileDetail(const std::string& userId) const {
    return db::Query<rewards::UserProfile>(database_)
        .where("user_id = ?", userId)
        .preload("Avatar")
        .preload("Level")
        .first();
}

Result<UserProfileService::StarPage> UserProfileService::MyStars(const std::string& userId,
                                                                 const StarsPageReq& req) const {
    db::Query<community::UserStar> q(database_);
    q.where("user_id = ?", userId);
    if (req.starClass != 0) q.where("type = ?", req.starClass);
    // Counts on a copy of the filtered query, taken before order and page are added. With 45 stars
    // and a page size of 10, the fifth page lists 5 and the total stays 45.
    auto total = db::Query<community::UserStar>(q).count();
    if (!total) return total.error();
    // The id settles the order of stars created at the same moment, so a row does not drift
    // between pages.
    auto list = q.order("created_at desc")
                    .order("id desc")
                    .page(req.paging())
                    .preload("Post.ImgList", "created_at desc")
                    .find();
    if (!list) return list.error();
    if (auto st = attachEntries(*list); !st) return st.error();
    return StarPage{std::move(*list), *total};
}

// The encyclopedia loads the starred entries of a whole page at once, each with its pictures; a
// deleted entry leaves its star's entry null.
Status UserProfileService::attachEntries(std::vector<community::UserStar>& stars) const {
    std::vector<std::string> ids;
    for (const auto& s : stars)
        if (!s.WikiId.empty()) ids.push_back(s.WikiId);
    if (ids.empty()) return {};
    auto entries = wikis_.entriesWithPictures(ids);
    if (!entries) return entries.error();
    // The map points into `entries`, which must stay unchanged until the loop below is done. Two
    // stars of the same entry both find it.
    std::unordered_map<std::string, const encyclopedia::Wiki*> byId;
    for (const auto& e : *entries) byId.emplace(e.Id, &e);
    for (auto& s : stars)
        if (auto it = byId.find(s.WikiId); it != byId.end()) s.StarredWiki = db::recordJson(*it->second);
    return {};
}

Result<std::vector<rewards::UserBadge>> UserProfileService::MyBadges(const std::string& userId) const {
    return db::Query<rewards::UserBadge>(database_)
        .where("user_id = ?", userId)
        .order("acquired_at asc")
        .order("id asc")
        .preload("Badge.Icon")
        .find();
}

}  // namespace brivanta::profile
