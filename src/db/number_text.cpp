/*
 * Converts a leading number with std::from_chars: "2.5x" gives 2.5, an out-of-range value 0.
 */
#include "db/number_text.hpp"

#include <charconv>

namespace brivanta::db {

double parseDouble(std::string_view text) {
    double d = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc()) return 0;
    return d;
}

}  // namespace brivanta::db
