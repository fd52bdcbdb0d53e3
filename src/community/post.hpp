#pragma once
// Posts of the community with their pictures, comments and likes.
#include "db/relations.hpp"
#include "files/oss.hpp"
#include "identity/user.hpp"

namespace brivanta::community {

struct PostComment : BaseModel {
    std::string RootId;    // the root comment of a thread; "0" for every comment made so far
    std::string ParentId;  // the comment answered; empty so far
    std::string PostId;
    std::string UserId;
    std::string Content;
    std::optional<identity::User> Commentator;

    static const db::Schema<PostComment>& schema() {
        static const auto s = db::Schema<PostComment>("PostComment")
                                  .base()
                                  .col("root_id", &PostComment::RootId, "rootId").size(50).def("0").comment("根评论id")
                                  .col("parent_id", &PostComment::ParentId, "parentId").size(50).comment("父级评论id")
                                  .col("post_id", &PostComment::PostId, "postId").size(50).index().comment("帖子id")
                                  .col("user_id", &PostComment::UserId, "userId").size(50).index().comment("用户id")
                                  .col("content", &PostComment::Content, "content").size(500).comment("评论内容")
                                  .belongsTo("Commentator", &PostComment::Commentator, &PostComment::UserId,
                                             "commentator");
        return s;
    }
};

// One row is one like.
struct PostLike : BaseModel {
    std::string PostId;
    std::string UserId;
    std::optional<identity::User> Liker;

    static const db::Schema<PostLike>& schema() {
        static const auto s = db::Schema<PostLike>("PostLike")
                                  .base()
                                  .col("post_id", &PostLike::PostId, "postId").size(50).index().comment("帖子id")
                                  .col("user_id", &PostLike::UserId, "userId").size(50).index().comment("用户id")
                                  .belongsTo("Liker", &PostLike::Liker, &PostLike::UserId, "liker");
        return s;
    }
};

// Review states of a post: set by the text check and the media-check callback.
inline constexpr int64_t kReviewPending = 0;
inline constexpr int64_t kReviewPassed = 1;
inline constexpr int64_t kReviewViolation = 2;

struct Post : BaseModel {
    std::string UserId;
    std::string Title;
    std::string Content;
    int64_t ViewCount = 0;
    int64_t CommentCount = 0;
    int64_t LikeCount = 0;
    int64_t StarCount = 0;
    std::string Location;
    int64_t HasReviewed = kReviewPending;
    int64_t HasLiked = 0;  // not stored: whether the caller likes it, filled by the listings
    int64_t HasStar = 0;   // not stored: whether the caller starred it
    std::optional<std::vector<files::Oss>> ImgList;
    std::optional<std::vector<PostComment>> CommentList;
    std::optional<std::vector<PostLike>> LikeList;
    std::optional<identity::User> Publisher;

    static const db::Schema<Post>& schema() {
        static const auto s =
            db::Schema<Post>("Post")
                .base()
                .indexOn("created_at")  // every listing pages newest first
                .col("user_id", &Post::UserId, "userId").size(50).index().comment("用户id")
                .col("title", &Post::Title, "title").size(100).comment("帖子标题")
                .col("content", &Post::Content, "content").size(500).comment("帖子内容")
                .col("view_count", &Post::ViewCount, "viewCount").def("0").comment("浏览次数")
                .col("comment_count", &Post::CommentCount, "commentCount").def("0").comment("评论次数")
                .col("like_count", &Post::LikeCount, "likeCount").def("0").comment("点赞次数")
                .col("star_count", &Post::StarCount, "starCount").def("0").comment("收藏次数")
                .col("location", &Post::Location, "location").size(100).comment("位置")
                .col("has_reviewed", &Post::HasReviewed, "hasReviewed").def("0").comment("是否审核通过")
                // The feed of one review state, newest first; the sweep of posts still unchecked.
                .indexOn({"has_reviewed", "created_at"})
                .derived("hasLiked", [](const Post& p) { return Json(p.HasLiked); })
                .derived("hasStar", [](const Post& p) { return Json(p.HasStar); })
                .manyToMany("ImgList", &Post::ImgList, "post_oss", "post_id", "oss_id", "imgList")
                .hasMany("CommentList", &Post::CommentList, "post_id", "commentList")
                .hasMany("LikeList", &Post::LikeList, "post_id", "likeList")
                .belongsTo("Publisher", &Post::Publisher, &Post::UserId, "publisher");
        return s;
    }
};

inline void to_json(Json& j, const Post& record) { j = db::recordJson(record); }
inline void to_json(Json& j, const PostComment& record) { j = db::recordJson(record); }

}  // namespace brivanta::community
