#pragma once
// What the location and weather lookups answer, for the API document. The service keeps each
// answer as JSON text in the shared cache and answers that text, so these declare its members.
#include <string>

namespace brivanta::location {

// The administrative code and city of a point (empty texts where AMap has none).
struct LocationAnswer {
    std::string adcode, city;
    template <class S, class V> static void fields(S& s, V& v) {
        v("adcode", s.adcode); v("city", s.city);
    }
};

// The live weather of an administrative code, as AMap reports it (every value a text).
struct WeatherAnswer {
    std::string adcode, city, humidity, province, reportTime, temperature, weather, windDirection, windPower;
    template <class S, class V> static void fields(S& s, V& v) {
        v("adcode", s.adcode); v("city", s.city); v("humidity", s.humidity); v("province", s.province);
        v("reportTime", s.reportTime); v("temperature", s.temperature); v("weather", s.weather);
        v("windDirection", s.windDirection); v("windPower", s.windPower);
    }
};

}  // namespace brivanta::location
