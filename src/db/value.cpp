/*
 * Converts database values to and from C++ types, and times to and from text. Stored text is in
 * UTC, while the RFC 3339 and local forms follow the process's time zone. The fromValue overloads
 * do not report failure: what they cannot read becomes zero, false, empty or the epoch. Times are
 * split into whole seconds, rounded down, and a non-negative count of microseconds, which keeps
 * moments before 1970 correct.
 */
#include "db/value.hpp"

#include "db/number_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace brivanta::db {

namespace {

using namespace std::chrono;

// Seconds since 1970 without passing through system_clock, whose nanoseconds end about 292
// years from 1970: topics store year 1 for a date they were not given.
std::time_t secondsOf(Time t) { return std::time_t(floor<seconds>(t).time_since_epoch().count()); }
Time fromSeconds(std::time_t secs) { return Time{seconds{secs}}; }

// offsetSeconds is the zone's offset at that very moment, positive east of UTC, daylight saving
// included.
std::tm localTm(Time t, long& offsetSeconds) {
    std::time_t secs = secondsOf(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    offsetSeconds = tm.tm_gmtoff;
    return tm;
}

// Pairs with the floor in secondsOf: one microsecond before 1970 is second -1 plus 999999
// microseconds, not second 0 minus one.
int64_t microsOfSecond(Time t) {
    auto us = t.time_since_epoch().count() % 1000000;
    return us < 0 ? us + 1000000 : us;
}

// A double as the integer it truncates to. The cast alone is undefined for NaN and beyond the
// range: NaN reads as 0, and values beyond the range as its nearer end.
int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 is exact as a double, whereas the largest int64_t is not, so the upper test is >=
    // against 2^63. The lower end, -2^63, is itself a valid integer, hence the strict comparison
    // below.
    if (d >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (d < -0x1p63) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

}  // namespace

Time now() { return time_point_cast<microseconds>(system_clock::now()); }

// Writes UTC with all six fraction digits, in a form parseStored reads back.
std::string formatStored(Time t) {
    std::time_t secs = secondsOf(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];  // room for any int the compiler can see, not only real dates
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (long long)microsOfSecond(t));
    return buf;
}

namespace {
// The digits at text[pos, pos + n) as a number, or -1.
int digitsAt(std::string_view text, size_t pos, size_t n) {
    // This bounds check lets parseStored index the separators directly: once the seconds at 17 and
    // 18 were read, the text has at least 19 characters.
    if (pos + n > text.size()) return -1;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}
}  // namespace

// "YYYY-MM-DD hh:mm:ss" or with 'T', then optionally '.' and up to 9 fraction digits (kept to
// the microsecond); anything after that is ignored.
std::optional<Time> parseStored(std::string_view text) {
    const int y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const int h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    int64_t micros = 0;
    if (text.size() > 20 && text[19] == '.') {
        int digits = 0;
        // Digits past the sixth are counted but dropped, not rounded: .123456789 gives 123456.
        for (size_t i = 20; i < text.size() && i < 29 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            if (digits < 6) micros = micros * 10 + (text[i] - '0');
        // Scales short fractions up: .5 is read as 5 with one digit, then multiplied by ten five
        // times to 500000.
        for (int i = std::min(digits, 6); i < 6; ++i) micros *= 10;
    }
    // A date that is none (month 13, 30 February, MariaDB's zero date) or a time past 23:59:59
    // is no stored time.
    const year_month_day date{year{y}, month{unsigned(mo)}, std::chrono::day{unsigned(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return time_point_cast<microseconds>(sys_days{date}) + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

// Returns the length, and the caller must use it: the 'Z' overwrites the terminating zero. buf
// needs room for kRfc3339Size characters.
size_t formatRfc3339(Time t, char* buf) {
    long offset = 0;
    std::tm tm = localTm(t, offset);
    int len = std::snprintf(buf, kRfc3339Size, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                            tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Trailing zeros are cut and the remaining width is kept: 120000 becomes .12, and 1000 becomes
    // .001 through zero padding. A whole second gets no fraction.
    if (int64_t us = microsOfSecond(t)) {
        int digits = 6;
        while (us % 10 == 0) us /= 10, --digits;
        len += std::snprintf(buf + len, kRfc3339Size - len, ".%0*lld", digits, (long long)us);
    }
    if (offset == 0) {
        buf[len++] = 'Z';
        return size_t(len);
    }
    // The sign is taken off first so that the division and remainder work on a positive number:
    // -12600 seconds gives -03:30.
    long a = offset < 0 ? -offset : offset;
    len += std::snprintf(buf + len, kRfc3339Size - len, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600,
                         (a % 3600) / 60);
    return size_t(len);
}

std::string formatRfc3339(Time t) {
    char buf[kRfc3339Size];
    return std::string(buf, formatRfc3339(t, buf));
}

// Local time to the second; the fraction and the zone are lost.
std::string formatLocal(Time t) {
    long offset = 0;
    std::tm tm = localTm(t, offset);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::optional<Time> parseLocal(std::string_view text) {
    std::tm tm{};
    // strptime needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    const char* end = strptime(copy.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // The whole text must match: anything left after the seconds is refused.
    if (!end || *end != '\0') return std::nullopt;
    // -1 has mktime work out whether daylight saving applies on that date; the zero from the
    // initialiser would claim standard time.
    tm.tm_isdst = -1;
    std::time_t secs = mktime(&tm);
    return fromSeconds(secs);
}

Time startOfDay(Time t) {
    long offset = 0;
    std::tm tm = localTm(t, offset);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // Midnight may lie on the other side of a clock change from t, so the flag localTm filled in
    // must not be reused.
    tm.tm_isdst = -1;
    return fromSeconds(mktime(&tm));
}

void fromValue(const Value& v, std::string& out) {
    if (auto s = std::get_if<std::string>(&v)) out = *s;
    else if (auto i = std::get_if<int64_t>(&v)) out = std::to_string(*i);
    else if (auto d = std::get_if<double>(&v)) out = fmt::format("{}", *d);  // shortest exact form
    else if (auto t = std::get_if<Time>(&v)) out = formatStored(*t);
    else out.clear();
}

void fromValue(const Value& v, int64_t& out) {
    if (auto i = std::get_if<int64_t>(&v)) out = *i;
    else if (auto d = std::get_if<double>(&v)) out = truncated(*d);
    else if (auto s = std::get_if<std::string>(&v)) {
        // from_chars reads the leading digits and leaves x alone on failure: "12abc" gives 12,
        // while "abc" or a number beyond the range gives 0.
        int64_t x = 0;
        std::from_chars(s->data(), s->data() + s->size(), x);
        out = x;
    } else out = 0;
}

void fromValue(const Value& v, int& out) {
    int64_t x = 0;
    fromValue(v, x);
    out = int(x);
}

void fromValue(const Value& v, double& out) {
    if (auto d = std::get_if<double>(&v)) out = *d;
    else if (auto i = std::get_if<int64_t>(&v)) out = double(*i);
    else if (auto s = std::get_if<std::string>(&v)) out = parseDouble(*s);
    else out = 0;
}

void fromValue(const Value& v, bool& out) {
    // Text counts as true only in these exact spellings; "TRUE" or "2" reads as false. Numbers go
    // through the integer overload, so 0.5 truncates to false.
    if (auto s = std::get_if<std::string>(&v)) out = *s == "1" || *s == "t" || *s == "true";
    else {
        int64_t x = 0;
        fromValue(v, x);
        out = x != 0;
    }
}

void fromValue(const Value& v, Time& out) {
    // Unreadable text becomes the epoch, which isZero treats as no time.
    if (auto t = std::get_if<Time>(&v)) out = *t;
    else if (auto s = std::get_if<std::string>(&v)) out = parseStored(*s).value_or(Time{});
    else out = Time{};
}

// Judges by the type held, without converting: the text "0" is not zero, but an empty text is.
bool isZero(const Value& v) {
    return std::visit(
        [](const auto& x) -> bool {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, Null>) return true;
            else if constexpr (std::is_same_v<X, std::string>) return x.empty();
            else if constexpr (std::is_same_v<X, Time>) return x.time_since_epoch().count() == 0;
            else return x == 0;
        },
        v);
}

}  // namespace brivanta::db
