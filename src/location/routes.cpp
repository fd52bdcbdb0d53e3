#include "location/routes.hpp"

#include "http/routes.hpp"
#include "location/location_api.hpp"

namespace brivanta::location {

void registerRoutes(http::RouteTable& table, const service::LocationService& location) {
    using http::Group;
    http::ApiRoutes routes(table, "LocationApi", std::make_shared<const api::LocationApi>(location));
    routes.get("/auth/getLocation", Group::Public, BRIVANTA_HANDLER(GetLocation))
        .params({"longitude", "latitude"})
        .callsOutside()
        .summary("获取位置信息");
    routes.get("/auth/getWeather", Group::Public, BRIVANTA_HANDLER(GetWeather))
        .params({"adcode"})
        .callsOutside()
        .summary("获取天气信息");
}

}  // namespace brivanta::location
