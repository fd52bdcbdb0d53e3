#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service {
class BadgeConfigService;
class LevelConfigService;
}  // namespace brivanta::service

namespace brivanta::rewards {

// Levels and badges under /config: reads for every signed-in user, writes for the console.
void registerRoutes(http::RouteTable& table, service::LevelConfigService& levels, service::BadgeConfigService& badges);

}  // namespace brivanta::rewards
