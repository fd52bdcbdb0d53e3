#pragma once
// OpenAPI 2.0 schemas of request records, from their field lists, and of answers.
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/fields.hpp"
#include "core/json.hpp"
#include "core/json_schema.hpp"

namespace brivanta::http {

using SchemaDefinitions = json_schema::Definitions;

// The schema of an answer's data.
template <class T> Json answerSchemaOf(SchemaDefinitions& d) { return json_schema::of<T>(d); }

template <class T> Json schemaOf();
template <class M> Json memberSchema();

namespace schema_detail {
struct Writer {
    Json& properties;
    Json& required;
    template <class M> void operator()(const char* key, const M&, fields::Rule rules = fields::None) {
        if constexpr (fields::Record<M>) {
            properties[key] = schemaOf<M>();
        } else {
            properties[key] = memberSchema<M>();
        }
        Json& p = properties[key];
        if (rules & fields::Required) required.push_back(key);
        if (rules & fields::Min1) {
            if constexpr (std::is_arithmetic_v<M>) p["minimum"] = 1;
            else if constexpr (fields::IsVector<M>::value) p["minItems"] = 1;
            else if constexpr (std::is_same_v<M, std::string>) p["minLength"] = 1;
        }
        if (rules & fields::Days) {
            p["minimum"] = -fields::kMaxDays;
            p["maximum"] = fields::kMaxDays;
        }
        if (rules & fields::MaxChars) p["maxLength"] = fields::charLimit(rules);
    }
};
}  // namespace schema_detail

template <class M> Json memberSchema() {
    if constexpr (fields::Record<M>) return schemaOf<M>();
    else if constexpr (fields::IsOptional<M>::value) return memberSchema<typename M::value_type>();
    else if constexpr (fields::IsVector<M>::value)
        return Json{{"type", "array"}, {"items", memberSchema<typename M::value_type>()}};
    else if constexpr (std::is_same_v<M, std::string>) return Json{{"type", "string"}};
    else if constexpr (std::is_same_v<M, bool>) return Json{{"type", "boolean"}};
    else if constexpr (std::is_integral_v<M>) return Json{{"type", "integer"}};
    else if constexpr (std::is_floating_point_v<M>) return Json{{"type", "number"}};
    else return Json{{"type", "object"}};
}

// Text members without a limit of their own take the limit of the column they are stored in.
inline void documentStoredLimits(Json& properties, const Json& limits) {
    for (auto& [key, p] : properties.items())
        if (p.value("type", "") == "string" && !p.contains("maxLength") && limits.contains(key))
            p["maxLength"] = limits[key];
}

// A request record that names the stored record it writes (`using Stores = Wiki;`) documents
// that record's column sizes; binding leaves them to the data layer, which answers with the
// route's own failure.
template <class T> Json schemaOf() {
    Json properties = Json::object();
    Json required = Json::array();
    T probe{};
    schema_detail::Writer w{properties, required};
    T::fields(probe, w);
    if constexpr (requires { typename T::Stores; })
        documentStoredLimits(properties, storedTextLimits(static_cast<const typename T::Stores*>(nullptr)));
    Json s{{"type", "object"}, {"properties", properties}};
    if (!required.empty()) s["required"] = required;
    return s;
}

}  // namespace brivanta::http
