/*
 * Turns the text of a cron spec into a Schedule: either a fixed interval or one bit set per field,
 * where bit v means that value v is allowed. ParseSchedule trims the text, rewrites a calendar
 * descriptor as six fields and parses those, and otherwise splits on whitespace. Each part goes
 * through field, which cuts at commas, then addRange, which reads ranges and steps with number and
 * sets the bits. The first error ends the parse and is returned with kind Invalid.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "core/duration.hpp"
#include "core/timer/schedule.hpp"

namespace brivanta::timer {

namespace {

struct Bounds {
    int min, max;
    const std::array<std::string_view, 12>* names = nullptr;  // names[i] stands for min + i
    int starMax = -1;  // '*' covers min..starMax when set (the weekday field's 7 repeats 0)
};

constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
// Seven names in an array of twelve: the other five are empty views, which number skips so that
// empty text never matches as a name.
constexpr std::array<std::string_view, 12> kWeekdays{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// For weekdays 7 is accepted as a number, yet '*' stops at 6. "5-7" sets bits 5, 6 and 7, and
// ParseSchedule then folds bit 7 into bit 0, leaving Friday, Saturday and Sunday.
constexpr Bounds kSecond{0, 59}, kMinute{0, 59}, kHour{0, 23}, kDom{1, 31}, kMonth{1, 12, &kMonths},
    kDow{0, 7, &kWeekdays, 6};

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Empty parts are kept, and empty text gives one empty part, so callers may read element 0
// unchecked. "1," gives "1" and "", which lets field refuse it.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of(separators, at);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Names match in any letter case. Other text must be a number to its last character, because
// from_chars stops quietly at the first one it cannot read: "5x" is refused, not taken as 5.
Result<int> number(std::string_view text, const Bounds& b) {
    if (b.names) {
        const std::string name = lower(text);
        for (size_t i = 0; i < b.names->size(); ++i)
            if (!(*b.names)[i].empty() && (*b.names)[i] == name) return b.min + int(i);
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return makeError("failed to parse number '" + std::string(text) + "'", ErrorKind::Invalid);
    return value;
}

// One comma-separated part: "*", "?", "a", "a-b", each optionally followed by "/step".
Status addRange(std::string_view text, const Bounds& b, uint64_t& bits, bool& star) {
    const auto rangeAndStep = split(text, "/");
    if (rangeAndStep.size() > 2) return makeError("too many slashes: '" + std::string(text) + "'", ErrorKind::Invalid);
    const auto lowAndHigh = split(rangeAndStep[0], "-");
    if (lowAndHigh.size() > 2) return makeError("too many hyphens: '" + std::string(text) + "'", ErrorKind::Invalid);
    int start = 0, end = 0;
    bool all = false;
    if (lowAndHigh[0] == "*" || lowAndHigh[0] == "?") {
        if (lowAndHigh.size() > 1) return makeError("a range cannot start with '*': '" + std::string(text) + "'", ErrorKind::Invalid);
        all = true;
        start = b.min;
        end = b.starMax >= 0 ? b.starMax : b.max;
    } else {
        auto low = number(lowAndHigh[0], b);
        if (!low) return low.error();
        // A single value is a range of one until a step widens it.
        start = end = *low;
        if (lowAndHigh.size() == 2) {
            auto high = number(lowAndHigh[1], b);
            if (!high) return high.error();
            end = *high;
        }
    }
    int step = 1;
    if (rangeAndStep.size() == 2) {
        auto s = number(rangeAndStep[1], Bounds{1, 1 << 20});
        if (!s) return s.error();
        step = *s;
        if (step < 1) return makeError("step must be positive: '" + std::string(text) + "'", ErrorKind::Invalid);
        // "5/15": from 5 to the end of the field.
        if (!all && lowAndHigh.size() == 1) end = b.starMax >= 0 ? b.starMax : b.max;
    }
    // Checked before any bit is shifted, which keeps v below 64. Ranges do not wrap: "22-2" is
    // refused, and so is "fri-sun", which reads as 5-0.
    if (start < b.min || end > b.max || start > end)
        return makeError("value out of range (" + std::to_string(b.min) + "-" + std::to_string(b.max) + "): '" +
                             std::string(text) + "'",
                         ErrorKind::Invalid);
    if (all && step == 1) star = true;
    // "5/15" in the minute field sets 5, 20, 35 and 50.
    for (int v = start; v <= end; v += step) bits |= uint64_t(1) << v;
    return {};
}

Result<uint64_t> field(std::string_view text, const Bounds& b, bool* star = nullptr) {
    uint64_t bits = 0;
    bool allValues = false;
    for (auto part : split(text, ",")) {
        if (part.empty()) return makeError("empty list item in '" + std::string(text) + "'", ErrorKind::Invalid);
        if (auto st = addRange(part, b, bits, allValues); !st) return st.error();
    }
    if (star) *star = allValues;
    return bits;
}

// These have six fields, seconds first, so they must be parsed with withSeconds true whatever the
// caller asked for. The views point at string literals and stay valid after the return.
std::optional<std::string_view> descriptorFields(const std::string& name) {
    if (name == "@yearly" || name == "@annually") return "0 0 0 1 1 *";
    if (name == "@monthly") return "0 0 0 1 * *";
    if (name == "@weekly") return "0 0 0 * * 0";
    if (name == "@daily" || name == "@midnight") return "0 0 0 * * *";
    if (name == "@hourly") return "0 0 * * * *";
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (auto part : split(text, " \t\n\r\v\f"))
        if (!part.empty()) out.push_back(part);
    return out;
}

}  // namespace

Result<Schedule> ParseSchedule(std::string_view spec, bool withSeconds) {
    spec = trim(spec);
    if (spec.empty()) return makeError("empty spec string", ErrorKind::Invalid);
    if (spec.front() == '@') {
        const std::string text = lower(spec);
        // Lower-casing keeps the length, so index 6 is the character after "@every" in text and
        // spec alike. Without whitespace there, "@every5m" falls through to the unrecognized
        // descriptor error.
        if (text.rfind("@every", 0) == 0 && text.size() > 6 && std::isspace(static_cast<unsigned char>(text[6]))) {
            auto d = ParseStandardDuration(trim(std::string_view(spec).substr(6)));
            if (!d) return makeError("failed to parse duration " + std::string(spec) + ": " + d.error().message, ErrorKind::Invalid);
            if (d->count() <= 0) return makeError("the interval must be positive: " + std::string(spec), ErrorKind::Invalid);
            // 2.9 seconds becomes 2, and half a second becomes 1. The result must not be zero,
            // since Next reads a zero every_ as a calendar schedule.
            Schedule s;
            // Whole seconds; anything shorter fires once a second.
            s.every_ = std::max(std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(*d));
            return s;
        }
        auto fields = descriptorFields(text);
        if (!fields) return makeError("unrecognized descriptor: " + std::string(spec), ErrorKind::Invalid);
        return ParseSchedule(*fields, true);
    }
    auto parts = words(spec);
    const size_t expected = withSeconds ? 6 : 5;
    if (parts.size() != expected)
        return makeError("expected exactly " + std::to_string(expected) + " fields, found " +
                             std::to_string(parts.size()) + ": " + std::string(spec),
                         ErrorKind::Invalid);
    // Second 0, so a five-field schedule fires once in each matching minute.
    if (!withSeconds) parts.insert(parts.begin(), "0");

    Schedule s;
    struct Slot {
        uint64_t* bits;
        const Bounds* bounds;
        bool* star;
    };
    const std::array<Slot, 6> slots{Slot{&s.second_, &kSecond, nullptr}, Slot{&s.minute_, &kMinute, nullptr},
                                    Slot{&s.hour_, &kHour, nullptr},      Slot{&s.dom_, &kDom, &s.domStar_},
                                    Slot{&s.month_, &kMonth, nullptr},    Slot{&s.dow_, &kDow, &s.dowStar_}};
    for (size_t i = 0; i < slots.size(); ++i) {
        auto bits = field(parts[i], *slots[i].bounds, slots[i].star);
        if (!bits) return wrapError(std::string(spec) + ": ", bits.error());
        *slots[i].bits = *bits;
    }
    // 7 is another name for Sunday.
    if (s.dow_ & (uint64_t(1) << 7)) s.dow_ = (s.dow_ & ~(uint64_t(1) << 7)) | 1;
    return s;
}

}  // namespace brivanta::timer
