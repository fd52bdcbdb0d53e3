#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::rewards {
class BadgeConfigService;
class LevelConfigService;
}  // namespace brivanta::rewards

namespace brivanta::rewards {

// Levels and badges under /config: reads for every signed-in user, writes for the console.
void registerRoutes(http::RouteTable& table, LevelConfigService& levels, BadgeConfigService& badges);

}  // namespace brivanta::rewards
