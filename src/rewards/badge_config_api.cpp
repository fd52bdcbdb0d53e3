/*
 * Connects the badge routes to the badge service: each handler reads its input from the JSON body
 * or the query, calls one service method and answers with that result and its own messages.
 */
#include "rewards/badge_config_api.hpp"

#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "rewards/badge_config_service.hpp"

namespace brivanta::api {

void BadgeConfigApi::GetBadgeTree(http::Context& c) const {
    http::answer(c, badges_.GetBadgeTree(), {.message = "获取数据失败", .logged = "获取徽章树失败"},
                 [](std::vector<response::BadgeDimensionNode>& tree) {
                     // No badge at all: null data rather than an empty list.
                     return tree.empty() ? Json(nullptr) : toJson(tree);
                 });
}

void BadgeConfigApi::AddBadgeConfig(http::Context& c) const {
    request::CreateBadge req;
    // Returns before the service is called, so a body that does not bind writes nothing.
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "参数错误");
    http::answer(c, badges_.AddBadgeConfig(req), "添加成功", {.message = "添加失败", .logged = "添加徽章失败"});
}

void BadgeConfigApi::UpdateBadgeConfig(http::Context& c) const {
    request::UpdateBadge req;
    // The request marks its id as required, unlike the badge's own fields.
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "参数错误");
    http::answer(c, badges_.UpdateBadgeConfig(req), "更新成功", {.message = "更新失败"});
}

void BadgeConfigApi::FindBadgeConfig(http::Context& c) const {
    http::answer(c, badges_.GetBadgeConfig(c.query("id")), {.message = "查询失败"});
}

void BadgeConfigApi::DeleteBadgeConfig(http::Context& c) const {
    // The service reports only a failed statement, so an unknown id is also answered with the
    // success text.
    http::answer(c, badges_.DeleteBadgeConfig(c.query("id")), "删除成功", {.message = "删除失败"});
}

}  // namespace brivanta::api
