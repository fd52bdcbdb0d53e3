#pragma once
// The answer envelope {code, data, msg}: code 200 success, 7 failure.
#include <string_view>

#include "core/json.hpp"

namespace brivanta::http { class Context; }

namespace brivanta::response {

inline constexpr int kSuccess = 200;
inline constexpr int kFailure = 7;

// Writes one envelope with its HTTP status and the JSON content type.
void Result(http::Context& c, int httpStatus, int code, const Json& data, std::string_view msg);

void OkWithData(http::Context& c, const Json& data);
// The same with the data moved into the envelope instead of copied.
void OkWithData(http::Context& c, Json&& data);
void OkWithMsg(http::Context& c, std::string_view msg);
void FailWithMsg(http::Context& c, std::string_view msg);
void NoAuth(http::Context& c, std::string_view msg);

template <class T>
    requires(!std::is_convertible_v<T, Json>)
void OkWithData(http::Context& c, const T& data) {
    OkWithData(c, toJson(data));
}

}  // namespace brivanta::response
