#pragma once
// Schemas (OpenAPI 2.0) of what answers carry, derived from the same declarations that write
// them: payload records from their field lists; a type with a jsonSchemaOf(const T*,
// Definitions&) of its own (stored records: db/record_schema.hpp) from that, named once under
// the document's definitions.
#include <string>
#include <type_traits>

#include "core/fields.hpp"
#include "core/json.hpp"

namespace brivanta::json_schema {

// The document's "definitions": named schemas that others refer to.
struct Definitions {
    Json named = Json::object();
    // A reference to the definition `name`, made by `make` the first time it is asked for.
    template <class Make> Json refer(const std::string& name, Make make) {
        if (!named.contains(name)) {
            named[name] = Json::object();  // a record that holds its own kind refers to itself
            named[name] = make(*this);
        }
        return Json{{"$ref", "#/definitions/" + name}};
    }
};

template <class T> Json of(Definitions& d);

// An answer's object: every member is always written, so every one is required.
inline Json object(Json properties) {
    Json required = Json::array();
    for (const auto& [key, value] : properties.items()) required.push_back(key);
    Json s{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) s["required"] = std::move(required);
    return s;
}

// A schema that may also be null.
inline Json nullable(Json schema) {
    if (schema.contains("$ref")) return Json{{"allOf", Json::array({std::move(schema)})}, {"x-nullable", true}};
    schema["x-nullable"] = true;
    return schema;
}

namespace detail {
struct Writer {
    Definitions& d;
    Json& properties;
    template <class M> void operator()(const char* key, const M&, fields::Rule = fields::None) {
        properties[key] = of<M>(d);
    }
};
}  // namespace detail

template <class T> Json of(Definitions& d) {
    if constexpr (nlohmann::detail::is_basic_json<T>::value) {
        return Json::object();  // any JSON
    } else if constexpr (requires { jsonSchemaOf(static_cast<const T*>(nullptr), d); }) {
        return jsonSchemaOf(static_cast<const T*>(nullptr), d);  // a type's own, found beside it
    } else if constexpr (fields::Record<T>) {
        Json properties = Json::object();
        T probe{};
        detail::Writer w{d, properties};
        T::fields(probe, w);
        return object(std::move(properties));
    } else if constexpr (fields::IsOptional<T>::value) {
        return nullable(of<typename T::value_type>(d));
    } else if constexpr (fields::IsVector<T>::value) {
        return Json{{"type", "array"}, {"items", of<typename T::value_type>(d)}};
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return Json{{"type", "object"}, {"x-nullable", true}};
    } else if constexpr (std::is_same_v<T, bool>) {
        return Json{{"type", "boolean"}};
    } else if constexpr (std::is_integral_v<T>) {
        return Json{{"type", "integer"}, {"format", sizeof(T) > 4 ? "int64" : "int32"}};
    } else if constexpr (std::is_floating_point_v<T>) {
        return Json{{"type", "number"}, {"format", "double"}};
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Json{{"type", "string"}};
    } else {
        return Json::object();  // any JSON: a type without a declaration to read
    }
}

}  // namespace brivanta::json_schema
