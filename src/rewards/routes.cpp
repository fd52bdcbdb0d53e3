#include "rewards/routes.hpp"

#include <memory>

#include "http/routes.hpp"
#include "rewards/badge_config_api.hpp"
#include "rewards/badge_requests.hpp"
#include "rewards/level_config_api.hpp"
#include "rewards/level_requests.hpp"

namespace brivanta::rewards {

namespace {

void registerLevelRoutes(http::RouteTable& table, service::LevelConfigService& levels) {
    using http::Group;
    http::ApiRoutes<api::LevelConfigApi> routes(table, "LevelConfigApi", std::make_shared<api::LevelConfigApi>(levels));
    routes.post("/config/level/add", Group::Console, BRIVANTA_HANDLER(AddLevelConfig))
        .json<request::CreateLevelConf>()
        .summary("添加等级配置");
    routes.post("/config/level/update", Group::Console, BRIVANTA_HANDLER(UpdateLevelConfig))
        .json<request::UpdateLevelConf>()
        .summary("修改等级配置");
    routes.get("/config/level/list", Group::Private, BRIVANTA_HANDLER(LevelConfigList)).summary("等级配置列表");
    routes.get("/config/level/detail", Group::Private, BRIVANTA_HANDLER(LevelConfigDetail))
        .params({"id"})
        .summary("等级配置详情");
}

void registerBadgeRoutes(http::RouteTable& table, service::BadgeConfigService& badges) {
    using http::Group;
    http::ApiRoutes<api::BadgeConfigApi> routes(table, "BadgeConfigApi", std::make_shared<api::BadgeConfigApi>(badges));
    routes.get("/config/badge/tree", Group::Private, BRIVANTA_HANDLER(GetBadgeTree)).summary("徽章树");
    routes.post("/config/badge/add", Group::Console, BRIVANTA_HANDLER(AddBadgeConfig))
        .json<request::CreateBadge>()
        .summary("添加徽章");
    routes.post("/config/badge/update", Group::Console, BRIVANTA_HANDLER(UpdateBadgeConfig))
        .json<request::UpdateBadge>()
        .summary("更新徽章");
    routes.get("/config/badge/find", Group::Private, BRIVANTA_HANDLER(FindBadgeConfig))
        .params({"id"})
        .summary("查询徽章");
    routes.get("/config/badge/delete", Group::Console, BRIVANTA_HANDLER(DeleteBadgeConfig))
        .params({"id"})
        .summary("删除徽章");
}

}  // namespace

void registerRoutes(http::RouteTable& table, service::LevelConfigService& levels, service::BadgeConfigService& badges) {
    registerLevelRoutes(table, levels);
    registerBadgeRoutes(table, badges);
}

}  // namespace brivanta::rewards
