#pragma once
namespace brivanta::http { class RouteTable; }

namespace brivanta::router {

// The eleven /plant routes, all private.
void InitMyPlantRouter(http::RouteTable& table);

}  // namespace brivanta::router
