// The post listings and the comment pages: a page costs the count, the page, one statement per
// loaded relation and one each for the caller's likes and stars, whatever its size. A post
// carries only its newest comments: however many it has, a page stays small.
#include <algorithm>
#include <set>

#include "community/post_service.hpp"
#include "community/public_user.hpp"
#include "community/user_star.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"

namespace brivanta::community {

namespace {

// Newest first; the id settles comments of the same microsecond.
constexpr const char* kNewestComments = "created_at desc, id desc";

db::Query<Post> selection(db::Executor& ex, const community::PostPage& req) {
    db::Query<Post> q(ex);
    if (!req.title.empty()) q.whereContains("title", req.title);
    return q;
}

std::vector<std::string> idsOf(const std::vector<Post>& posts) {
    std::vector<std::string> ids;
    ids.reserve(posts.size());
    for (const auto& p : posts) ids.push_back(p.Id);
    return ids;
}

// The posts among `postIds` that the caller has a row of R for (likes or stars).
template <class R>
Result<std::set<std::string>> markedByCaller(db::Executor& ex, const std::string& userId,
                                             const std::vector<std::string>& postIds) {
    if (postIds.empty()) return std::set<std::string>{};
    auto rows = db::Query<R>(ex).where("user_id = ? AND post_id IN ?", userId, postIds).find();
    if (!rows) return rows.error();
    std::set<std::string> marked;
    for (const auto& r : *rows) marked.insert(r.PostId);
    return marked;
}

void hidePrivateFields(std::vector<Post>& posts) {
    for (auto& p : posts) {
        keepPublicFields(p.Publisher);
        if (p.CommentList)
            for (auto& c : *p.CommentList) keepPublicFields(c.Commentator);
        if (p.LikeList)
            for (auto& l : *p.LikeList) keepPublicFields(l.Liker);
    }
}

// One page with pictures (newest first), publisher and comments; likes too for the caller's own.
// The caller's own posts are counted through their index; the feed's total may be one counted a
// few seconds ago.
Result<PostService::Page> loadPage(db::Query<Post> q, const community::PostPage& req, bool withLikes) {
    auto total = withLikes ? db::Query<Post>(q).count() : db::Query<Post>(q).recentCount();
    if (!total) return total.error();
    q.order("created_at desc")
        .page(req.paging())
        .preload("ImgList", "created_at desc")
        .preload("Publisher.Avatar")
        .preload("CommentList", kNewestComments, std::max<int64_t>(0, core::config()->system.listedComments))
        .preload("CommentList.Commentator.Avatar");
    if (withLikes) q.preload("LikeList.Liker.Avatar");
    auto list = q.find();
    if (!list) return list.error();
    return PostService::Page{std::move(*list), *total};
}

}  // namespace

Result<PostService::Page> PostService::PostPage(const community::PostPage& req, const std::string& userId) const {
    auto q = selection(database_, req);
    if (req.hasReviewed) q.where("has_reviewed = ?", *req.hasReviewed);
    auto page = loadPage(std::move(q), req, false);
    if (!page) return page.error();
    const auto ids = idsOf(page->list);
    auto liked = markedByCaller<PostLike>(database_, userId, ids);
    if (!liked) return liked.error();
    auto starred = markedByCaller<UserStar>(database_, userId, ids);
    if (!starred) return starred.error();
    for (auto& p : page->list) {
        p.HasLiked = liked->count(p.Id) ? 1 : 0;
        p.HasStar = starred->count(p.Id) ? 1 : 0;
    }
    hidePrivateFields(page->list);
    return page;
}

Result<PostService::Page> PostService::MyPost(const community::PostPage& req, const std::string& userId) const {
    auto q = selection(database_, req);
    q.where("user_id = ?", userId);
    auto page = loadPage(std::move(q), req, true);
    if (!page) return page.error();
    auto liked = markedByCaller<PostLike>(database_, userId, idsOf(page->list));
    if (!liked) return liked.error();
    for (auto& p : page->list) p.HasLiked = liked->count(p.Id) ? 1 : 0;
    hidePrivateFields(page->list);
    return page;
}

}  // namespace brivanta::community

namespace brivanta::community {

Result<PostService::Comments> PostService::CommentPage(const community::CommentPage& req) const {
    auto total = db::Query<PostComment>(database_).where("post_id = ?", req.postId).count();
    if (!total) return total.error();
    auto list = db::Query<PostComment>(database_)
                    .where("post_id = ?", req.postId)
                    .order(kNewestComments)
                    .page(req.paging())
                    .preload("Commentator.Avatar")
                    .find();
    if (!list) return list.error();
    for (auto& c : *list) keepPublicFields(c.Commentator);
    return Comments{std::move(*list), *total};
}

}  // namespace brivanta::community
