#pragma once
// The caller's city from a coordinate, and the live weather of an area code, through AMap.
// Successful answers are cached, failures never.
#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "location/answer_cache.hpp"

namespace brivanta::location {

class LocationService {
public:
    explicit LocationService(std::shared_ptr<clients::RedisClient> redis) : cache_(std::move(redis)) {}

    // {"adcode", "city"} of the coordinate given as texts. A text that is no finite number
    // within ±180 (longitude) or ±90 (latitude) fails before any call.
    Result<Json> GetLocation(const std::string& longitude, const std::string& latitude) const;
    // The first live report: adcode, city, humidity, province, reportTime, temperature,
    // weather, windDirection, windPower.
    Result<Json> GetWeather(const std::string& adcode) const;

private:
    mutable AnswerCache cache_;
};

}  // namespace brivanta::location
