#pragma once
// Reading the JSON answers of outside services as their documented records: member names are
// matched without regard to case (an exact match first), as the services' own samples read them.
#include <string_view>

#include "core/json.hpp"

namespace brivanta::outside {

// The member `key` of an object, or null when absent.
const Json* findMember(const Json& object, std::string_view key);

// "number", "string", "array"... for decoding failures.
const char* kindName(const Json& value);

}  // namespace brivanta::outside
