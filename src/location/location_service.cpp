/*
 * Answers location and weather lookups as JSON, from the cache where possible and from AMap
 * otherwise. Both methods check their input first, build a key and give cached a lookup that runs
 * only when no usable entry exists. The prefixes location: and weather: keep their keys apart in
 * the one cache.
 */
#include "location/location_service.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "location/point2code.hpp"

namespace brivanta::location {

namespace {

// Area codes are six digits; anything much longer is no code AMap knows.
constexpr size_t kMaxAdcode = 64;

// The text as a single-precision number within ±limit.
Result<float> coordinate(const std::string& name, const std::string& text, float limit) {
    std::string_view digits = text;
    // std::from_chars takes a minus sign but no leading plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    float value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that does not fit, so end must be compared: "12abc"
    // would otherwise pass as 12.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return makeError("parsing " + name + " \"" + text + "\": invalid syntax", ErrorKind::Invalid);
    // from_chars also reads "nan" and "inf". NaN > limit is false, so the range test alone would
    // let NaN through.
    if (!std::isfinite(value) || std::fabs(value) > limit)
        return makeError("parsing " + name + " \"" + text + "\": value out of range", ErrorKind::Invalid);
    return value;
}

// A cached answer, or the lookup's, which is kept when it succeeds.
template <class Lookup>
Result<Json> cached(AnswerCache& cache, const std::string& key, Lookup lookup) {
    if (auto hit = cache.get(key)) {
        // Parses without exceptions: a damaged entry gives a value that is no object, so it falls
        // through to the lookup, and a success overwrites it.
        Json parsed = Json::parse(*hit, nullptr, false);
        if (parsed.is_object()) return parsed;
    }
    Result<Json> answer = lookup();
    if (answer) cache.put(key, answer->dump());
    return answer;
}

}  // namespace

Result<Json> LocationService::GetLocation(const std::string& longitude, const std::string& latitude) const {
    auto lng = coordinate("longitude", longitude, 180);
    if (!lng) return lng.error();
    auto lat = coordinate("latitude", latitude, 90);
    if (!lat) return lat.error();
    // Points that agree to four decimals share one answer: 116.39741 and 116.39743 both give
    // 116.3974. The lookup itself uses the unrounded point of the caller that missed.
    const std::string key = fmt::format("location:{:.4f},{:.4f}", double(*lng), double(*lat));
    return cached(cache_, key, [&]() -> Result<Json> {
        auto entity = location::Point2code(*lng, *lat);
        if (!entity) return entity.error();
        const auto& component = entity->AddressComponent;
        return Json{{"adcode", component.Adcode.value}, {"city", component.City.value}};
    });
}

Result<Json> LocationService::GetWeather(const std::string& adcode) const {
    if (adcode.size() > kMaxAdcode) return makeError("adcode longer than " + std::to_string(kMaxAdcode), ErrorKind::Invalid);
    return cached(cache_, "weather:" + adcode, [&]() -> Result<Json> {
        // Qualified, because the plain name would find this member function.
        auto weather = location::GetWeather(adcode, "base");
        if (!weather) return weather.error();
        const auto& live = weather->Lives.front();
        return Json{{"adcode", live.Adcode},           {"city", live.City},
                    {"humidity", live.Humidity},       {"province", live.Province},
                    {"reportTime", live.ReportTime},   {"temperature", live.Temperature},
                    {"weather", live.Weather},         {"windDirection", live.WindDirection},
                    {"windPower", live.WindPower}};
    });
}

}  // namespace brivanta::location
