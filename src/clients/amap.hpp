#pragma once
// Calls to the AMap web service. The base host is the setting service-hosts.amap; the key is
// amap.web-service-key, read at each call and never part of an error text.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brivanta::amap {

inline constexpr const char* kRegeoPath = "/v3/geocode/regeo";
inline constexpr const char* kWeatherPath = "/v3/weather/weatherInfo";

// Where a call went wrong: the configured host is no URL, the request was not answered, or the
// answer broke off.
enum class CallStage { BaseUrl, Send, Read };
struct CallFailure {
    CallStage stage;
    std::string cause;  // never holds the key
};

struct Reply {
    long status = 0;
    std::string body;
};

// GET of `path` with `params` and "key", form-encoded with the names in alphabetical order,
// through a client of its own whose whole-request limit is 10 seconds.
std::variant<Reply, CallFailure> Get(std::string_view path, std::vector<std::pair<std::string, std::string>> params);

// The key in force, for masking texts built from an answer.
std::string currentKey();

}  // namespace brivanta::amap
