#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service { class LocationService; }

namespace brivanta::location {

// /auth/getLocation and /auth/getWeather, open to anyone.
void registerRoutes(http::RouteTable& table, const service::LocationService& location);

}  // namespace brivanta::location
