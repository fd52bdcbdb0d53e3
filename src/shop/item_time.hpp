#pragma once
#include <optional>
#include <string_view>

#include "db/value.hpp"

namespace brivanta::shop {

// "YYYY-MM-DD hh:mm:ss", or "YYYY-MM-DD" for the start of that day, both in UTC; nothing for any
// other text, a date that does not exist included, so that a typo never opens or closes an item.
std::optional<db::Time> ParseItemTime(std::string_view text);

}  // namespace brivanta::shop
