#include "location/string_or_array.hpp"

#include "clients/outside_json.hpp"

namespace brivanta::location {

// Returns no value on success and the failure text otherwise; `out` is written only on success. A
// null member succeeds too but leaves `out` as it was.
std::optional<std::string> decode(const Json& member, StringOrArray& out) {
    if (member.is_null()) return std::nullopt;
    if (member.is_string()) {
        out.value = member.get<std::string>();
        return std::nullopt;
    }
    std::string failure;
    if (!member.is_array()) {
        failure = std::string("cannot decode ") + outside::kindName(member) + " as a list of texts";
    } else {
        // The whole list is checked before its first item is used: ["a", 5] fails, while [null,
        // "x"] passes and gives an empty text.
        for (const auto& item : member) {
            if (item.is_string() || item.is_null()) continue;
            failure = std::string("cannot decode ") + outside::kindName(item) + " as a text of the list";
            break;
        }
    }
    if (!failure.empty()) return "字段解析失败: " + failure + ", 原始数据: " + member.dump();
    out.value = member.empty() || member.front().is_null() ? std::string() : member.front().get<std::string>();
    return std::nullopt;
}

}  // namespace brivanta::location
