#pragma once
// JSON as answers write it: keys in declaration order.
#include <nlohmann/json.hpp>
#include <string>

#include "core/fields.hpp"
#include "core/json_text.hpp"

namespace brivanta {

using Json = nlohmann::ordered_json;

template <class T> Json toJson(const T& value);

namespace detail {
struct JsonWriter {
    Json& out;
    template <class M> void operator()(const char* key, const M& member, fields::Rule = fields::None) {
        out[key] = toJson(member);
    }
};
}  // namespace detail

template <class T> Json toJson(const T& value) {
    if constexpr (fields::Record<T>) {
        Json out = Json::object();
        detail::JsonWriter w{out};
        T::fields(value, w);
        return out;
    } else if constexpr (fields::IsOptional<T>::value) {
        return value ? toJson(*value) : Json(nullptr);
    } else if constexpr (fields::IsVector<T>::value) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(toJson(item));
        return out;
    } else {
        return Json(value);
    }
}

// The same value written straight as text: what toJson(value).dump() would give, without the
// tree. Declared records (those with a schema) write themselves from their declaration; what
// has no writer of its own here (doubles, types with a to_json) goes through the library.
template <class T> void appendJson(JsonText& out, const T& value);

namespace detail {
struct JsonTextWriter {
    JsonText& out;
    bool first = true;
    template <class M> void operator()(const char* key, const M& member, fields::Rule = fields::None) {
        out.key(key, first);
        first = false;
        appendJson(out, member);
    }
};
void appendDump(JsonText& out, const Json& value);
}  // namespace detail

template <class T> void appendJson(JsonText& out, const T& value) {
    if constexpr (nlohmann::detail::is_basic_json<T>::value) {
        detail::appendDump(out, Json(value));
    } else if constexpr (fields::Record<T>) {
        out.raw("{");
        detail::JsonTextWriter w{out};
        T::fields(value, w);
        out.raw("}");
    } else if constexpr (requires { T::schema().appendJson(out, value); }) {
        T::schema().appendJson(out, value);
    } else if constexpr (fields::IsOptional<T>::value) {
        if (value) appendJson(out, *value);
        else out.null();
    } else if constexpr (fields::IsVector<T>::value) {
        out.raw("[");
        bool first = true;
        for (const auto& item : value) {
            if (!first) out.raw(",");
            first = false;
            appendJson(out, item);
        }
        out.raw("]");
    } else if constexpr (std::is_same_v<T, bool>) {
        out.boolean(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        out.integer(value);
    } else if constexpr (std::is_integral_v<T>) {
        out.unsignedInteger(value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out.null();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out.text(value);
    } else {
        detail::appendDump(out, Json(value));
    }
}

}  // namespace brivanta
