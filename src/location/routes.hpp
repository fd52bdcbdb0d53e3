#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::location { class LocationService; }

namespace brivanta::location {

// /auth/getLocation and /auth/getWeather, open to anyone.
void registerRoutes(http::RouteTable& table, const LocationService& location);

}  // namespace brivanta::location
