#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::plant { class MyPlantService; }

namespace brivanta::plant {

// The eleven /plant routes, all private.
void registerRoutes(http::RouteTable& table, MyPlantService& plants);

}  // namespace brivanta::plant
