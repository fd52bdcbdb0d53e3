#pragma once
// The answer envelope {code, data, msg}: code 200 success, 7 failure.
#include <string_view>

#include "core/json.hpp"

namespace brivanta::http { class Context; }

namespace brivanta::http {

inline constexpr int kSuccess = 200;
inline constexpr int kFailure = 7;

// Writes one envelope with its HTTP status and the JSON content type.
void Envelope(http::Context& c, int httpStatus, int code, const Json& data, std::string_view msg);

void OkWithData(http::Context& c, const Json& data);
// The same with the data moved into the envelope instead of copied.
void OkWithData(http::Context& c, Json&& data);
void OkWithMsg(http::Context& c, std::string_view msg);
void FailWithMsg(http::Context& c, std::string_view msg);
void NoAuth(http::Context& c, std::string_view msg);

namespace detail {
// Answers a success envelope whose text is already written.
void respondOk(http::Context& c, std::string body);
// Debug builds: stops the process when the written text differs from the tree's dump.
void checkSameAsTree(const std::string& body, Json data);
}  // namespace detail

// Records and payloads are written straight into the answer's text, without a JSON tree.
template <class T>
    requires(!nlohmann::detail::is_basic_json<std::remove_cvref_t<T>>::value)
void OkWithData(http::Context& c, const T& data) {
    std::string body;
    body.reserve(1024);
    body.append(R"({"code":200,"data":)");
    JsonText text(body);
    appendJson(text, data);
    body.append(R"(,"msg":"操作成功"})");
#ifndef NDEBUG
    detail::checkSameAsTree(body, toJson(data));
#endif
    detail::respondOk(c, std::move(body));
}

}  // namespace brivanta::http
