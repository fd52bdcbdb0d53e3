/*
 * Turns a fixed-width date or date-time text into a UTC time point. ParseItemTime checks the
 * length first, which keeps the unchecked indexing in its two helpers within the text, then
 * separators, digits and ranges, in that order.
 */
#include "shop/item_time.hpp"

#include <cctype>

namespace brivanta::shop {

namespace {

// The number in text[at, at + width), all of it digits.
std::optional<int> digits(std::string_view text, size_t at, size_t width) {
    int n = 0;
    for (size_t i = at; i < at + width; ++i) {
        // The cast matters because isdigit is undefined for negative char values, which bytes of
        // non-ASCII text can be.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

bool separatorsAt(std::string_view text, std::initializer_list<std::pair<size_t, char>> marks) {
    for (auto [at, mark] : marks)
        if (text[at] != mark) return false;
    return true;
}

}  // namespace

std::optional<db::Time> ParseItemTime(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 10 && text.size() != 19) return std::nullopt;
    if (!separatorsAt(text, {{4, '-'}, {7, '-'}})) return std::nullopt;
    auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (!y || !m || !d || *y == 0) return std::nullopt;
    const year_month_day date{year{*y}, month{unsigned(*m)}, day{unsigned(*d)}};
    // year_month_day accepts impossible combinations when built; ok() is what turns away month 13
    // or 30 February.
    if (!date.ok()) return std::nullopt;
    db::Time at = time_point_cast<microseconds>(sys_days{date});
    if (text.size() == 10) return at;
    if (!separatorsAt(text, {{10, ' '}, {13, ':'}, {16, ':'}})) return std::nullopt;
    auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    // Second 60 is refused, so a leap second does not parse.
    if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    return at + hours{*h} + minutes{*mi} + seconds{*s};
}

}  // namespace brivanta::shop
