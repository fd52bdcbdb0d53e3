#pragma once
// The one reading of UTF-8 that binding, the data layer and the JSON text writer share, so that
// what one accepts the others accept too.
#include <cstddef>
#include <string_view>

namespace brivanta {

// Length (1 to 4) of the well-formed UTF-8 sequence at text[i], or 0: overlong forms,
// surrogates and code points past U+10FFFF are not well formed (RFC 3629, and the JSON library).
size_t utf8SequenceLength(std::string_view text, size_t i);

// Well-formed UTF-8: the text that JSON can carry as it is.
bool isUtf8(std::string_view text);

// Characters (code points) of UTF-8 text; a byte that starts no well-formed sequence counts as one.
size_t characterCount(std::string_view text);

}  // namespace brivanta
