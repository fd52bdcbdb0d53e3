/*
 * Declares the two public GET routes for location and weather and hands their query texts to
 * LocationService. Both handlers hold a reference to the service, not a copy, so it must outlive
 * every request that the table can still serve.
 */
#include "location/routes.hpp"

#include "db/record_schema.hpp"
#include "http/routes.hpp"
#include "location/location_answers.hpp"
#include "location/location_service.hpp"

namespace brivanta::location {

// The public location and weather lookups.
void registerRoutes(http::RouteTable& table, const LocationService& location) {
    using http::Group;
    http::Routes routes(table, "LocationApi", "The city of a point and its live weather.");
    routes.get("/auth/getLocation", Group::Public, "GetLocation")
        .limit(core::LimitClass::Lookups)
        .summary("获取位置信息")
        .params({"longitude", "latitude"})
        .answers<LocationAnswer>()
        .callsOutside("amap")
        .fails({.message = "获取位置信息失败", .logged = "获取位置信息失败!"})
        .run([&location](const http::Query& q) { return location.GetLocation(q["longitude"], q["latitude"]); });
    // Like the route above, this one passes its parameter on unchecked, so what counts as a bad
    // value is decided in the service.
    routes.get("/auth/getWeather", Group::Public, "GetWeather")
        .limit(core::LimitClass::Lookups)
        .summary("获取天气信息")
        .params({"adcode"})
        .answers<WeatherAnswer>()
        .callsOutside("amap")
        .fails({.message = "获取天气信息失败", .logged = "获取天气信息失败!"})
        .run([&location](const http::Query& q) { return location.GetWeather(q["adcode"]); });
}

}  // namespace brivanta::location
