#include "rewards/routes.hpp"

#include "http/routes.hpp"
#include "rewards/badge_config_api.hpp"
#include "rewards/badge_requests.hpp"
#include "rewards/level_config_api.hpp"
#include "rewards/level_requests.hpp"

namespace brivanta::router {

void InitConfigRouter(http::RouteTable& table) {
    static const api::LevelConfigApi level;
    static const api::BadgeConfigApi badge;
    using http::Context;
    using http::Group;
    table.post("/config/level/add", Group::Console, "LevelConfigApi.AddLevelConfig",
               [](Context& c) { level.AddLevelConfig(c); })
        .json<request::CreateLevelConf>()
        .summary("添加等级配置");
    table.post("/config/level/update", Group::Console, "LevelConfigApi.UpdateLevelConfig",
               [](Context& c) { level.UpdateLevelConfig(c); })
        .json<request::UpdateLevelConf>()
        .summary("修改等级配置");
    table.get("/config/level/list", Group::Private, "LevelConfigApi.LevelConfigList",
              [](Context& c) { level.LevelConfigList(c); })
        .summary("等级配置列表");
    table.get("/config/level/detail", Group::Private, "LevelConfigApi.LevelConfigDetail",
              [](Context& c) { level.LevelConfigDetail(c); })
        .params({"id"})
        .summary("等级配置详情");
    table.get("/config/badge/tree", Group::Private, "BadgeConfigApi.GetBadgeTree",
              [](Context& c) { badge.GetBadgeTree(c); })
        .summary("徽章树");
    table.post("/config/badge/add", Group::Console, "BadgeConfigApi.AddBadgeConfig",
               [](Context& c) { badge.AddBadgeConfig(c); })
        .json<request::CreateBadge>()
        .summary("添加徽章");
    table.post("/config/badge/update", Group::Console, "BadgeConfigApi.UpdateBadgeConfig",
               [](Context& c) { badge.UpdateBadgeConfig(c); })
        .json<request::UpdateBadge>()
        .summary("更新徽章");
    table.get("/config/badge/find", Group::Private, "BadgeConfigApi.FindBadgeConfig",
              [](Context& c) { badge.FindBadgeConfig(c); })
        .params({"id"})
        .summary("查询徽章");
    table.get("/config/badge/delete", Group::Console, "BadgeConfigApi.DeleteBadgeConfig",
              [](Context& c) { badge.DeleteBadgeConfig(c); })
        .params({"id"})
        .summary("删除徽章");
}

}  // namespace brivanta::router
