#pragma once
// The AMap lookups: reverse geocoding of a coordinate and the weather of an area code. Every
// failure of the call itself is also written to standard error as one dated line.
#include <string>

#include "core/result.hpp"
#include "location/amap_records.hpp"

namespace brivanta::location {

// Longitude and latitude are sent as "%f,%f" of the single-precision values.
Result<AMapEntity> Point2code(float longitude, float latitude);

// extensions: "base" (live report; also when empty) or "all" (live report and forecasts).
Result<WeatherResponse> GetWeather(const std::string& adcode, const std::string& extensions);

// The answers' bodies read: a success only with status "1" (and, for the weather, the reports
// `kind` asks for).
Result<AMapEntity> RegeoOf(const std::string& body);
Result<WeatherResponse> WeatherOf(const std::string& body, const std::string& kind);

}  // namespace brivanta::location
