#include "community/post_service.hpp"

#include "community/content_check.hpp"
#include "community/user_star.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "db/query.hpp"
#include "files/oss_references.hpp"

namespace brivanta::community {

namespace {

constexpr const char* kMark = "1";
constexpr const char* kUnmark = "2";

// The post, its row locked until the transaction ends: likes, stars, comments and the deletion of
// one post queue here, so that the check for the caller's row and the counter change see each
// other's writes, and nothing is added to a post that a deletion is removing (the deletion
// commits first and the post is then missing).
Result<Post> lockedPost(db::Executor& tx, const std::string& postId) {
    return db::Query<Post>(tx).where("id = ?", postId).forUpdate().take();
}

Status changeCounter(db::Executor& tx, const std::string& postId, const std::string& column, int64_t by) {
    auto q = db::Query<Post>(tx).where("id = ?", postId);
    // Never below zero: a counter already at 0 stays there, which is not an error.
    if (by < 0) q.where(column + " > ?", 0);
    auto r = q.updates({{column, db::Expr{column + " + ?", {by}}}});
    if (!r) return r.error();
    return {};
}

// Likes and stars: one row of R per caller and post, counted in `column`.
template <class R>
Status mark(db::Executor& tx, const std::string& userId, const std::string& postId, const std::string& column,
            R row) {
    if (auto post = lockedPost(tx, postId); !post) return post.error();
    auto mine = db::Query<R>(tx).where("post_id = ? AND user_id = ?", postId, userId).count();
    if (!mine) return mine.error();
    if (*mine > 0) return {};  // already marked: nothing changes
    if (auto st = changeCounter(tx, postId, column, 1); !st) return st;
    return db::create(tx, row);
}

template <class R>
Status unmark(db::Executor& tx, const std::string& userId, const std::string& postId, const std::string& column) {
    if (auto post = lockedPost(tx, postId); !post) return post.error();
    auto mine = db::Query<R>(tx).where("post_id = ? AND user_id = ?", postId, userId).take();
    if (!mine) return mine.error();
    if (auto st = changeCounter(tx, postId, column, -1); !st) return st;
    auto r = db::Query<R>(tx).unscoped().where("id = ?", mine->Id).remove();
    if (!r) return r.error();
    return {};
}

}  // namespace

Status PostService::PublishPost(const std::string& userId, const CreatePost& req) const {
    Post post;
    std::vector<files::Oss> pictures;
    auto st = database_.transaction([&](db::Executor& tx) -> Status {
        auto files = files::FilesToAttach(tx, req.ossIds, "post");
        if (!files) return files.error();
        pictures = std::move(*files);
        post.UserId = userId;
        post.Title = req.title;
        post.Content = req.content;
        post.Location = req.location;
        if (auto created = db::create(tx, post); !created) return created;
        std::vector<std::string> pictureIds;
        for (const auto& p : pictures) pictureIds.push_back(p.Id);
        return db::Links<Post>(tx, "ImgList").add(post.Id, pictureIds);
    });
    if (!st) return st;
    check_.start(post, std::move(pictures));
    return {};
}

Status PostService::LikePost(const std::string& userId, const std::string& postId, const std::string& type) const {
    if (type != kMark && type != kUnmark) return {};
    return database_.transaction([&](db::Executor& tx) -> Status {
        if (type == kUnmark) return unmark<PostLike>(tx, userId, postId, "like_count");
        PostLike like;
        like.PostId = postId;
        like.UserId = userId;
        return mark(tx, userId, postId, "like_count", like);
    });
}

Status PostService::StarPost(const std::string& userId, const std::string& postId, const std::string& type) const {
    if (type != kMark && type != kUnmark) return {};
    return database_.transaction([&](db::Executor& tx) -> Status {
        if (type == kUnmark) return unmark<UserStar>(tx, userId, postId, "star_count");
        UserStar star;
        star.UserId = userId;
        star.Type = kStarOfPost;
        star.PostId = postId;
        return mark(tx, userId, postId, "star_count", star);
    });
}

Status PostService::CommentPost(const std::string& postId, const std::string& content,
                                const std::string& userId) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        if (auto post = lockedPost(tx, postId); !post) return post.error();
        if (auto st = changeCounter(tx, postId, "comment_count", 1); !st) return st;
        PostComment comment;
        comment.PostId = postId;
        comment.UserId = userId;
        comment.Content = content;
        return db::create(tx, comment);
    });
}

Status PostService::DeletePost(const std::vector<std::string>& ids, const std::string& userId, bool console) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Locked first, in id order (two deletions never wait for each other in a circle): a like
        // or comment in progress on one of them ends before its rows are removed, and one that
        // comes later finds no post.
        auto q = db::Query<Post>(tx).unscoped().where("id IN ?", ids).order("id").forUpdate();
        // Another user's post is skipped as an unknown id is.
        if (!console) q.where("user_id = ?", userId);
        auto posts = q.find();
        if (!posts) return posts.error();
        std::vector<std::string> postIds;
        for (const auto& p : *posts) postIds.push_back(p.Id);
        db::Links<Post> pictures(tx, "ImgList");
        auto ossIds = pictures.others(postIds);
        if (!ossIds) return ossIds.error();
        if (auto r = pictures.remove(postIds); !r) return r.error();
        if (auto r = db::Query<PostLike>(tx).unscoped().where("post_id IN ?", postIds).remove(); !r)
            return r.error();
        if (auto r = db::Query<PostComment>(tx).unscoped().where("post_id IN ?", postIds).remove(); !r)
            return r.error();
        if (auto r = db::Query<Post>(tx).unscoped().where("id IN ?", postIds).remove(); !r) return r.error();
        // Judged last: a file that a plant, another post or an avatar still shows stays.
        if (auto r = files_.DeleteUnused(tx, *ossIds); !r) return r.error();
        return {};
    });
}

}  // namespace brivanta::community
