/*
 * Passes the query texts unparsed to the location service, which validates them, and leaves it to
 * http::answer to write the record or the failure.
 */
#include "location/location_api.hpp"

#include "http/answer.hpp"
#include "http/context.hpp"
#include "location/location_service.hpp"

namespace brivanta::api {

void LocationApi::GetLocation(http::Context& c) const {
    http::answer(c, service_.GetLocation(c.query("longitude"), c.query("latitude")),
                 {.message = "获取位置信息失败", .logged = "获取位置信息失败!"});
}

void LocationApi::GetWeather(http::Context& c) const {
    http::answer(c, service_.GetWeather(c.query("adcode")), {.message = "获取天气信息失败", .logged = "获取天气信息失败!"});
}

}  // namespace brivanta::api
