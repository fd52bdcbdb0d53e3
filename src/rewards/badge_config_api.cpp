#include "rewards/badge_config_api.hpp"

#include "core/logger.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "rewards/badge_config_service.hpp"

namespace brivanta::api {

void BadgeConfigApi::GetBadgeTree(http::Context& c) const {
    auto tree = service::BadgeConfigService{}.GetBadgeTree();
    if (!tree) {
        log::error("获取徽章树失败", {log::err(tree.error())});
        return response::FailWithMsg(c, "获取数据失败");
    }
    // No badge at all: null data rather than an empty list.
    if (tree->empty()) return response::OkWithData(c, Json(nullptr));
    response::OkWithData(c, toJson(*tree));
}

void BadgeConfigApi::AddBadgeConfig(http::Context& c) const {
    request::CreateBadge req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "参数错误");
    if (auto st = service::BadgeConfigService{}.AddBadgeConfig(req); !st) {
        log::error("添加徽章失败", {log::err(st.error())});
        return response::FailWithMsg(c, "添加失败");
    }
    response::OkWithMsg(c, "添加成功");
}

void BadgeConfigApi::UpdateBadgeConfig(http::Context& c) const {
    request::UpdateBadge req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "参数错误");
    if (auto st = service::BadgeConfigService{}.UpdateBadgeConfig(req); !st) {
        log::error("更新失败", {log::err(st.error())});
        return response::FailWithMsg(c, "更新失败");
    }
    response::OkWithMsg(c, "更新成功");
}

void BadgeConfigApi::FindBadgeConfig(http::Context& c) const {
    auto badge = service::BadgeConfigService{}.GetBadgeConfig(c.query("id"));
    if (!badge) {
        log::error("查询失败", {log::err(badge.error())});
        return response::FailWithMsg(c, "查询失败");
    }
    response::OkWithData(c, toJson(*badge));
}

void BadgeConfigApi::DeleteBadgeConfig(http::Context& c) const {
    if (auto st = service::BadgeConfigService{}.DeleteBadgeConfig(c.query("id")); !st) {
        log::error("删除失败", {log::err(st.error())});
        return response::FailWithMsg(c, "删除失败");
    }
    response::OkWithMsg(c, "删除成功");
}

}  // namespace brivanta::api
