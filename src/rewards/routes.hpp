#pragma once
namespace brivanta::http { class RouteTable; }

namespace brivanta::router {

// Levels and badges under /config: reads for every signed-in user, writes for the console.
void InitConfigRouter(http::RouteTable& table);

}  // namespace brivanta::router
