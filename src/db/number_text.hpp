#pragma once
// Numbers in the text forms the engines write.
#include <string_view>

namespace brivanta::db {

// "2.5", "1e+300", "Infinity", "NaN" as a double, read the same whatever the process's locale
// (strtod follows it); 0 when the text is no number.
double parseDouble(std::string_view text);

}  // namespace brivanta::db
