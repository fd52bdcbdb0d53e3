/*
 * Translates the post routes into calls on PostService. A handler binds its JSON body or reads its
 * query parameters, takes the caller's id from the request context, calls the service and hands
 * the result to http::answer with the texts for success or failure. A body that does not bind is
 * answered with kBindFailure and never reaches the service. The handlers keep no state of their
 * own between requests.
 */
#include "community/post_api.hpp"

#include "community/post_service.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"

namespace brivanta::api {

namespace {

constexpr const char* kBindFailure = "请求参数错误";

// A console account (signed in with account and password) may delete any post.
bool consoleCaller(const http::Context& c) {
    // The claims may be absent, and then the caller has no console rights; the same holds for
    // claims with an empty account.
    const auto* claims = c.getAs<auth::CustomClaims>(auth::kClaimsKey);
    return claims && !claims->Base.Account.empty();
}

// Shared by PostPage and MyPost, which differ only in the service call. The service's page carries
// the list and the total, so the current page and page size are taken from the request. The list
// is moved out, leaving the result spent.
void answerPage(http::Context& c, Result<service::PostService::Page>&& page, const request::PostPage& req) {
    http::answer(c, std::move(page), {.message = "获取帖子列表失败"}, [&](service::PostService::Page& p) {
        return response::pageOf(std::move(p.list), p.total, req.current, req.pageSize);
    });
}

}  // namespace

void PostApi::PublishPost(http::Context& c) const {
    request::CreatePost req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, posts_.PublishPost(auth::GetUserId(c), req), "发布成功",
                 {.message = "发布失败", .logged = "发布帖子失败"});
}

void PostApi::PostPage(http::Context& c) const {
    request::PostPage req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answerPage(c, posts_.PostPage(req, auth::GetUserId(c)), req);
}

void PostApi::MyPost(http::Context& c) const {
    request::PostPage req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answerPage(c, posts_.MyPost(req, auth::GetUserId(c)), req);
}

void PostApi::LikePost(http::Context& c) const {
    // Both parameters go to the service as the raw query texts; this handler does not check or
    // convert them.
    http::answer(c, posts_.LikePost(auth::GetUserId(c), c.query("id"), c.query("type")), "操作成功",
                 {.message = "操作失败"});
}

void PostApi::StarPost(http::Context& c) const {
    http::answer(c, posts_.StarPost(auth::GetUserId(c), c.query("id"), c.query("type")), "操作成功",
                 {.message = "操作失败"});
}

void PostApi::CommentPost(http::Context& c) const {
    request::CreateComment req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, posts_.CommentPost(req.postId, req.content, auth::GetUserId(c)), "评论成功",
                 {.message = "评论失败"});
}

void PostApi::CommentPage(http::Context& c) const {
    request::CommentPage req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // The same page shape as answerPage, repeated here because the service returns Comments, not
    // Page.
    http::answer(c, posts_.CommentPage(req), {.message = "获取评论列表失败"}, [&](service::PostService::Comments& p) {
        return response::pageOf(std::move(p.list), p.total, req.current, req.pageSize);
    });
}

void PostApi::DeletePost(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // The handler refuses nobody itself: it passes the ids, the caller's id and the console flag,
    // and the service's result decides the answer.
    http::answer(c, posts_.DeletePost(req.ids, auth::GetUserId(c), consoleCaller(c)), "删除帖子成功",
                 {.message = "删除帖子失败"});
}

}  // namespace brivanta::api
