#pragma once
// The AMap answers as this system reads them; members not listed are ignored, names are
// matched without regard to case.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "location/string_or_array.hpp"

namespace brivanta::location {

struct StreetNumber {
    StringOrArray Number, Location, Direction, Distance, Street;
};

struct AddressComponent {
    StringOrArray Province, City, District, Township, Street;
    location::StreetNumber StreetNumber;
    StringOrArray Adcode, Country, CountryCode;
};

struct Regeocode {
    StringOrArray FormattedAddress;
    location::AddressComponent AddressComponent;
};

// Reverse geocoding.
struct AMapResponse {
    location::Regeocode Regeocode;
    std::string Status, Info, Infocode;
};

// What Point2code gives: the address component and the formatted address.
struct AMapEntity {
    location::AddressComponent AddressComponent;
    std::string Address;
};

struct LiveWeather {
    std::string Province, City, Adcode, Weather, Temperature, WindDirection, WindPower, Humidity, ReportTime;
};

struct ForecastDay {
    std::string Date, Week, DayWeather, NightWeather, DayTemp, NightTemp, DayWindDir, NightWindDir, DayWindPower,
        NightWindPower;
};

struct Forecast {
    std::string Province, City, Adcode, ReportTime;
    std::vector<ForecastDay> Casts;
};

struct WeatherResponse {
    std::string Status, Info, Infocode;
    std::vector<LiveWeather> Lives;
    std::vector<Forecast> Forecasts;
};

// The body decoded, or the decoding fault (a member of the wrong kind fails the whole answer).
std::optional<std::string> decodeRegeo(std::string_view body, AMapResponse& out);
std::optional<std::string> decodeWeather(std::string_view body, WeatherResponse& out);

}  // namespace brivanta::location
