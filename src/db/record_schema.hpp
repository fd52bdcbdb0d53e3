#pragma once
// A stored record's schema in the API document, read from its record schema: each column under
// its JSON key with its type (times as date-time text, nullable ones marked), derived members by
// the type of their value, relations as the related record or a list of them (null when not
// loaded). Found by json_schema::of beside the records (every stored record is a BaseModel).
#include <string>

#include "core/json_schema.hpp"
#include "db/record.hpp"
#include "db/text_rules.hpp"

namespace brivanta {

namespace db {

inline Json derivedJsonSchema(const Json& value);

// `empty`: the column's JSON on an empty record; a text column whose member writes itself as
// something else (a list kept as JSON text) is described by that.
inline Json columnJsonSchema(const ColumnInfo& c, const Json& empty) {
    const bool text = c.type == ColumnType::Text || c.type == ColumnType::LongText;
    if (text && !empty.is_string() && !empty.is_null()) return derivedJsonSchema(empty);
    Json s;
    switch (c.type) {
        case ColumnType::Text:
        case ColumnType::LongText: s = Json{{"type", "string"}}; break;
        case ColumnType::Int: s = Json{{"type", "integer"}, {"format", "int32"}}; break;
        case ColumnType::BigInt: s = Json{{"type", "integer"}, {"format", "int64"}}; break;
        case ColumnType::Bool: s = Json{{"type", "boolean"}}; break;
        case ColumnType::Double: s = Json{{"type", "number"}, {"format", "double"}}; break;
        case ColumnType::Time: s = Json{{"type", "string"}, {"format", "date-time"}}; break;
    }
    if (!c.comment.empty()) s["description"] = c.comment;
    return c.nullable ? json_schema::nullable(std::move(s)) : s;
}

// `record`: the related record's schema; null when it is not loaded.
inline Json relationJsonSchema(RelationKind kind, Json record) {
    if (kind == RelationKind::BelongsTo) return json_schema::nullable(std::move(record));
    return json_schema::nullable(Json{{"type", "array"}, {"items", std::move(record)}});
}

// A derived member, by the JSON type of its value on an empty record.
inline Json derivedJsonSchema(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return Json{{"type", "string"}};
        case Json::value_t::boolean: return Json{{"type", "boolean"}};
        case Json::value_t::number_float: return Json{{"type", "number"}};
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return Json{{"type", "integer"}};
        case Json::value_t::array: return Json{{"type", "array"}, {"items", Json::object()}};
        default: return Json::object();
    }
}

}  // namespace db

template <class T>
    requires requires { T::schema().jsonEntries(); }
Json jsonSchemaOf(const T*, json_schema::Definitions& d) {
    const auto& schema = T::schema();
    return d.refer(schema.table().baseName, [&schema](json_schema::Definitions& defs) {
        const T empty{};
        Json properties = Json::object();
        for (const auto& entry : schema.jsonEntries()) {
            Json member;
            for (const auto& c : schema.columns())
                if (c.jsonKey == entry.key) member = db::columnJsonSchema(c.info, entry.json(empty));
            for (const auto& r : schema.relations())
                if (member.is_null() && r.jsonKey == entry.key)
                    member = db::relationJsonSchema(r.kind, r.documented ? r.documented(defs) : Json::object());
            if (member.is_null()) member = db::derivedJsonSchema(entry.json(empty));
            properties[entry.key] = std::move(member);
        }
        return json_schema::object(std::move(properties));
    });
}

// The most characters each text column of a stored record takes, by JSON key: the data layer
// refuses longer text with the route's own failure, so the inputs stored into the record carry
// the same limit in the API document. Secrets are left out: what is stored is not what is sent.
template <class T>
    requires requires { T::schema().jsonEntries(); }
Json storedTextLimits(const T*) {
    Json limits = Json::object();
    for (const auto& c : T::schema().columns())
        if (c.info.type == db::ColumnType::Text && !c.info.secret && !c.jsonKey.empty())
            limits[c.jsonKey] = c.info.size > 0 ? c.info.size : db::kDefaultTextSize;
    return limits;
}

}  // namespace brivanta
