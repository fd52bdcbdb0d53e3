/*
 * Looks up members, parses bodies and names value kinds for code that reads answers from outside,
 * with parse failures returned as text instead of thrown.
 */
#include "clients/outside_json.hpp"

#include <strings.h>

namespace brivanta::outside {

// The pointer leads into object and is valid only while that lives unchanged.
const Json* findMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    if (auto it = object.find(key); it != object.end()) return &*it;
    // If several names differ only in case, the first in the object's own order wins.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().size() == key.size() && strncasecmp(it.key().data(), key.data(), key.size()) == 0) return &*it;
    return nullptr;
}

std::optional<std::string> parseAnswer(std::string_view body, Json& out) {
    try {
        // A throw leaves out as it was. The parse_error handler has to stand first, because the
        // general exception type below would catch it too.
        out = Json::parse(body);
    } catch (const Json::parse_error& e) {
        return "answer is not valid JSON (error at byte " + std::to_string(e.byte) + ")";
    } catch (const Json::exception&) {
        return std::string("answer is not valid JSON (a number out of range)");
    }
    return std::nullopt;
}

const char* kindName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "object";
        case Json::value_t::array: return "array";
        case Json::value_t::string: return "string";
        case Json::value_t::boolean: return "bool";
        // Signed, unsigned and floating values share one name.
        default: return "number";
    }
}

}  // namespace brivanta::outside
