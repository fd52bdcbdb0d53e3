#pragma once
// Checking text that arrives as bytes (percent-decoded client text, outside answers).
#include <string_view>

namespace brivanta {

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF): the text that
// JSON can carry as it is.
bool isUtf8(std::string_view text);

}  // namespace brivanta
