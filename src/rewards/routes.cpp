/*
 * Declares the HTTP routes for levels and badges and ties each one to a service call. A route is
 * built as a chain: path, access group and name first, then its texts and query parameters, and
 * last the json or run call that hands over the handler. The handlers hold the services by
 * reference, so both services must outlive every request served through the table.
 */
#include "rewards/routes.hpp"

#include "db/record_schema.hpp"
#include "http/routes.hpp"
#include "rewards/badge_config_service.hpp"
#include "rewards/badge_requests.hpp"
#include "rewards/level_config_service.hpp"
#include "rewards/level_requests.hpp"

namespace brivanta::rewards {

namespace {

using http::Group;

void registerLevelRoutes(http::RouteTable& table, LevelConfigService& levels) {
    http::Routes routes(table, "LevelConfigApi", "Levels that sunlight earns; writes are the console's.");
    // The handler takes a CreateLevelConf, so the body has to be bound to that struct before the
    // service is called.
    routes.post("/config/level/add", Group::Console, "AddLevelConfig")
        .summary("添加等级配置")
        .ok("添加等级配置成功")
        .fails({.message = "添加等级配置失败"})
        .json([&levels](const CreateLevelConf& in) { return levels.AddLevelConfig(in); });
    routes.post("/config/level/update", Group::Console, "UpdateLevelConfig")
        .summary("修改等级配置")
        .ok("修改等级配置成功")
        .fails({.message = "修改等级配置失败"})
        .json([&levels](const UpdateLevelConf& in) { return levels.UpdateLevelConfig(in); });
    // Reads sit in the Private group and writes in Console; a new route has to pick its group by
    // the same split.
    routes.get("/config/level/list", Group::Private, "LevelConfigList")
        .summary("等级配置列表")
        .fails({.message = "查询等级配置列表失败"})
        .run([&levels] { return http::listOf(levels.LevelConfigList()); });
    routes.get("/config/level/detail", Group::Private, "LevelConfigDetail")
        .summary("等级配置详情")
        .params({"id"})
        .fails({.message = "查询等级配置详情失败"})
        .run([&levels](const http::Query& q) { return levels.LevelConfigDetail(q["id"]); });
}

void registerBadgeRoutes(http::RouteTable& table, BadgeConfigService& badges) {
    http::Routes routes(table, "BadgeConfigApi",
                        "Badges and the tree of their dimensions; writes are the console's.");
    // No badge at all: null data rather than an empty list.
    routes.get("/config/badge/tree", Group::Private, "GetBadgeTree")
        .summary("徽章树")
        .fails({.message = "获取数据失败", .logged = "获取徽章树失败"})
        .run([&badges] { return http::nullWhenEmpty(badges.GetBadgeTree()); });
    // The badge writes set their own text for bad input, which the level writes do not.
    routes.post("/config/badge/add", Group::Console, "AddBadgeConfig")
        .summary("添加徽章")
        .ok("添加成功")
        .badInput({.text = "参数错误"})
        .fails({.message = "添加失败", .logged = "添加徽章失败"})
        .json([&badges](const CreateBadge& in) { return badges.AddBadgeConfig(in); });
    routes.post("/config/badge/update", Group::Console, "UpdateBadgeConfig")
        .summary("更新徽章")
        .ok("更新成功")
        .badInput({.text = "参数错误"})
        .fails({.message = "更新失败"})
        .json([&badges](const UpdateBadge& in) { return badges.UpdateBadgeConfig(in); });
    // The name listed in params and the key read from q must stay the same, here "id".
    routes.get("/config/badge/find", Group::Private, "FindBadgeConfig")
        .summary("查询徽章")
        .params({"id"})
        .fails({.message = "查询失败"})
        .run([&badges](const http::Query& q) { return badges.GetBadgeConfig(q["id"]); });
    // Although a GET, this route changes data, so it belongs to the Console group like the other
    // writes.
    routes.get("/config/badge/delete", Group::Console, "DeleteBadgeConfig")
        .summary("删除徽章")
        .params({"id"})
        .ok("删除成功")
        .fails({.message = "删除失败"})
        .run([&badges](const http::Query& q) { return badges.DeleteBadgeConfig(q["id"]); });
}

}  // namespace

// The two calls share one table but use separate paths, /config/level and /config/badge, so
// neither depends on the other having run.
void registerRoutes(http::RouteTable& table, LevelConfigService& levels, BadgeConfigService& badges) {
    registerLevelRoutes(table, levels);
    registerBadgeRoutes(table, badges);
}

}  // namespace brivanta::rewards
