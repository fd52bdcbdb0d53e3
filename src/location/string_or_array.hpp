#pragma once
// A text that AMap answers sometimes give as a list of texts (an empty list where a value is
// missing). Written out, it is a plain text.
#include <optional>
#include <string>

#include "core/json.hpp"

namespace brivanta::location {

struct StringOrArray {
    std::string value;
};

// A text (null: empty), else the first text of a list (empty list: empty); anything else fails
// with "字段解析失败: ..., 原始数据: <the member's JSON>".
std::optional<std::string> decode(const Json& member, StringOrArray& out);

inline void to_json(Json& j, const StringOrArray& s) { j = s.value; }

}  // namespace brivanta::location
