#pragma once
// JSON as answers write it: keys in declaration order.
#include <nlohmann/json.hpp>
#include <string>

#include "core/fields.hpp"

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

}  // namespace brivanta
