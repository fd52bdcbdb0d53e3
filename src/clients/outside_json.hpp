#pragma once
// Reading the JSON answers of outside services as their documented records: member names are
// matched without regard to case (an exact match first), as the services' own samples read them.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brivanta::outside {

// The member `key` of an object, or null when absent.
const Json* findMember(const Json& object, std::string_view key);

// The body parsed into `out`, or why it is not JSON. Parser texts quote what they last read,
// which may be part of a credential, so the text names only the position. A number past a
// double's range ("1e999") is refused here too: the library throws it as another kind of error.
std::optional<std::string> parseAnswer(std::string_view body, Json& out);

// "number", "string", "array"... for decoding failures.
const char* kindName(const Json& value);

}  // namespace brivanta::outside
