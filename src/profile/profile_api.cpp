/*
 * Handles the /profile requests directly on the HTTP context. Each handler reads the caller's id
 * from the context, binds a body where there is one, calls the profile service and lets
 * http::answer turn the result into a reply. A body that cannot be bound is answered at once and
 * the service is not called.
 */
#include "profile/profile_api.hpp"

#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"
#include "profile/profile_service.hpp"

namespace brivanta::api {

namespace {
constexpr const char* kBindFailure = "请求参数错误";

// Only a database failure is worth a log entry; a caller without a profile is not one.
template <class R> bool databaseFailure(const R& result) { return !result.ok() && result.error().internal(); }
}  // namespace

void UserProfileApi::UpdateProfile(http::Context& c) const {
    request::UpdateProfile req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // Kept in a variable because the result is needed twice: as the answer and to decide whether
    // it is logged.
    auto st = profiles_.UpdateProfile(auth::GetUserId(c), req);
    http::answer(c, st, "更新成功", {.message = "更新失败", .log = databaseFailure(st)});
}

void UserProfileApi::ProfileDetail(http::Context& c) const {
    auto profile = profiles_.ProfileDetail(auth::GetUserId(c));
    http::answer(c, profile, {.message = "查询失败", .log = databaseFailure(profile)});
}

void UserProfileApi::MyStars(http::Context& c) const {
    request::StarsPageReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, profiles_.MyStars(auth::GetUserId(c), req), {.message = "获取收藏失败"},
                 [&](service::UserProfileService::StarPage& p) {
                     // The page number and size come from the request, as StarPage holds just the
                     // rows and the total.
                     return response::pageOf(std::move(p.list), p.total, req.current, req.pageSize);
                 });
}

void UserProfileApi::MyBadges(http::Context& c) const {
    http::answer(c, profiles_.MyBadges(auth::GetUserId(c)), {.message = "获取用户徽章失败"},
                 [](std::vector<model::UserBadge>& badges) {
                     Json out = Json::object();
                     // Badges are not paged, so the object has a list and no total.
                     out["list"] = toJson(badges);
                     return out;
                 });
}

}  // namespace brivanta::api
