#pragma once
// A star that a user put on an encyclopedia entry or a post.
#include "community/post.hpp"
#include "db/relations.hpp"

namespace brivanta::community {

inline constexpr int64_t kStarOfWiki = 1;
inline constexpr int64_t kStarOfPost = 2;

struct UserStar : BaseModel {
    std::string UserId;
    int64_t Type = 0;    // kStarOfWiki or kStarOfPost
    std::string WikiId;  // set for an entry, else empty
    std::string PostId;  // set for a post, else empty
    // The starred entry as the star listing shows it, when that listing fills it in: entries
    // belong to the encyclopedia, which builds on this record, so its JSON stands in here.
    std::optional<Json> StarredWiki;
    std::optional<Post> StarredPost;

    static const db::Schema<UserStar>& schema() {
        static const auto s = db::Schema<UserStar>("UserStar")
                                  .base()
                                  .col("user_id", &UserStar::UserId, "userId").index()
                                  .col("type", &UserStar::Type, "type").index()
                                  .col("wiki_id", &UserStar::WikiId, "wikiId").index()
                                  .col("post_id", &UserStar::PostId, "postId").index()
                                  .derived("wiki", [](const UserStar& s) { return s.StarredWiki.value_or(nullptr); })
                                  .belongsTo("Post", &UserStar::StarredPost, &UserStar::PostId, "post");
        return s;
    }
};

inline void to_json(Json& j, const UserStar& record) { j = db::recordJson(record); }

}  // namespace brivanta::community
