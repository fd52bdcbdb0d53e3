#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service { class MyPlantService; }

namespace brivanta::plant {

// The eleven /plant routes, all private.
void registerRoutes(http::RouteTable& table, service::MyPlantService& plants);

}  // namespace brivanta::plant
