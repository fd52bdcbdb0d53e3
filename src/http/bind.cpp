/*
 * Builds the texts for binding failures and supplies the key lookup and size limits that the
 * binding templates use. The limits are read from the configuration at each call, so a new
 * snapshot applies without a restart.
 */
#include "http/bind.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "core/current_config.hpp"
#include "core/utf8.hpp"

namespace brivanta::http::bind_detail {

// Expects a single rule, not a combined set: anything but Required, Min1 and Days is reported as
// "max".
std::string ruleFailure(const std::string& key, fields::Rule rule) {
    const char* tag = rule == fields::Required ? "required"
                      : rule == fields::Min1   ? "min"
                      : rule == fields::Days   ? "days"
                                               : "max";
    return "Key: '" + key + "' Error:Field validation for '" + key + "' failed on the '" + tag + "' tag";
}

std::string typeFailure(const std::string& key, std::string_view got, std::string_view want) {
    return "json: cannot unmarshal " + std::string(got) + " into field " + key + " of type " +
           std::string(want);
}

const InJson* findKey(const InJson& object, const char* key) {
    // The exact spelling wins: in {"ID":1,"id":2} the key "id" finds 2.
    auto it = object.find(key);
    if (it != object.end()) return &*it;
    for (auto i = object.begin(); i != object.end(); ++i)
        if (strcasecmp(i.key().c_str(), key) == 0) return &*i;
    return nullptr;
}

const char* jsonTypeName(const InJson& value) {
    switch (value.type()) {
        case InJson::value_t::string: return "string";
        case InJson::value_t::boolean: return "bool";
        case InJson::value_t::array: return "array";
        case InJson::value_t::object: return "object";
        case InJson::value_t::null: return "null";
        // Signed, unsigned and floating values all end here.
        default: return "number";
    }
}

}  // namespace brivanta::http::bind_detail

namespace brivanta::http::bind_detail {

std::string encodingFailure(const std::string& key) { return "Key: '" + key + "' Error:text is not valid UTF-8"; }

// A setting of 0 or below still allows one entry.
size_t maxListLength() { return size_t(std::max<int64_t>(1, core::config()->limits.maxListLength)); }

size_t maxJsonBodySize() {
    const int64_t most = core::config()->http.maxJsonBodySize;
    // Here 0 or below means no limit, unlike the list length.
    return most > 0 ? size_t(most) : SIZE_MAX;
}

std::string listFailure(const std::string& key) {
    return "Key: '" + key + "' Error:more than " + std::to_string(maxListLength()) + " entries";
}

}  // namespace brivanta::http::bind_detail
