/*
 * Turns duration texts into nanoseconds, without shared state. ParseDuration trims the text and
 * tries the standard form first; only when that fails does it look for a day count before the
 * first 'd' or, with no 'd' in the text, for a bare integer. What follows the 'd' goes through the
 * standard parser again, so both forms use one unit table.
 */
#include "core/duration.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace brivanta::timer {

namespace {

struct Unit {
    std::string_view name;
    double nanos;
};
// The micro sign is listed in two spellings, U+00B5 and the Greek letter U+03BC, which look alike
// but differ in their UTF-8 bytes.
constexpr Unit kUnits[] = {{"ns", 1},   {"us", 1e3},   {"\xC2\xB5s", 1e3}, {"\xCE\xBCs", 1e3},
                           {"ms", 1e6}, {"s", 1e9},    {"m", 60e9},        {"h", 3600e9}};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

Error invalid(std::string_view text) { return makeError("time: invalid duration \"" + std::string(text) + "\""); }

}  // namespace

Result<std::chrono::nanoseconds> ParseStandardDuration(std::string_view text) {
    std::string_view s = text;
    bool negative = false;
    // One sign covers the whole text: "-1h30m" is minus 90 minutes. A sign further on lands in a
    // unit name, such as "h-", and is refused.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Zero needs no unit here, while "5" is refused and left for ParseDuration to read as 5 ns.
    if (s == "0") return std::chrono::nanoseconds(0);
    if (s.empty()) return invalid(text);
    long double total = 0;
    while (!s.empty()) {
        size_t i = 0;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
        std::string_view number = s.substr(0, i);
        if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return invalid(text);
        // Read the same whatever the process's locale; too many digits is no duration.
        long double value = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
            return invalid(text);
        s.remove_prefix(i);
        // The unit runs up to the next digit or point, so "ms" is matched whole and not as "m"
        // followed by "s".
        size_t u = 0;
        while (u < s.size() && !std::isdigit(static_cast<unsigned char>(s[u])) && s[u] != '.') ++u;
        std::string_view unitName = s.substr(0, u);
        s.remove_prefix(u);
        const Unit* unit = nullptr;
        for (const auto& candidate : kUnits)
            if (candidate.name == unitName) unit = &candidate;
        if (!unit) {
            if (unitName.empty()) return makeError("time: missing unit in duration \"" + std::string(text) + "\"");
            return makeError("time: unknown unit \"" + std::string(unitName) + "\" in duration \"" + std::string(text) + "\"");
        }
        // "1h30m" adds 1 * 3600e9 and 30 * 60e9, 5400e9 ns in all, the same as "1.5h".
        total += value * unit->nanos;
    }
    if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) return invalid(text);
    auto ns = static_cast<int64_t>(total);
    return std::chrono::nanoseconds(negative ? -ns : ns);
}

Result<std::chrono::nanoseconds> ParseDuration(std::string_view raw) {
    std::string_view text = trim(raw);
    if (auto standard = ParseStandardDuration(text)) return standard;
    auto d = text.find('d');
    if (d == std::string_view::npos) {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        std::string_view digits = text;
        // from_chars accepts a minus but no plus, so the attempt on "+5" fails and the digits are
        // read again from after the sign.
        if (!digits.empty() && digits[0] == '+') {
            auto r = std::from_chars(text.data() + 1, text.data() + text.size(), n);
            end = r.ptr;
            ec = r.ec;
        }
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return makeError("strconv.ParseInt: parsing \"" + std::string(text) + "\": invalid syntax");
        return std::chrono::nanoseconds(n);
    }
    int64_t days = 0;
    std::string_view dayText = text.substr(0, d);
    if (!dayText.empty() && dayText[0] == '+') dayText.remove_prefix(1);
    auto [end, ec] = std::from_chars(dayText.data(), dayText.data() + dayText.size(), days);
    if (ec != std::errc() || end != dayText.data() + dayText.size()) days = 0;
    // A day is a fixed 24 hours: "1d12h" gives 24 + 12 = 36 hours.
    std::chrono::nanoseconds result = std::chrono::hours(24 * days);
    if (auto rest = ParseStandardDuration(text.substr(d + 1))) result += *rest;
    return result;
}

}  // namespace brivanta::timer
