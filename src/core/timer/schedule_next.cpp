// Next-fire times are searched in local wall-clock seconds (civil time counted like UTC, so
// that calendar steps never meet a summer-time change), then turned into an instant.
#include <ctime>

#include "core/timer/schedule.hpp"

namespace brivanta::timer {

namespace {

using namespace std::chrono;

constexpr int64_t kDay = 86400;
// Long enough to reach a 29th of February that falls on a given weekday.
constexpr int64_t kSearchYears = 30;

bool has(uint64_t bits, int64_t v) { return (bits >> v) & 1; }

// Seconds east of UTC in force at `instant`.
int64_t offsetAt(int64_t instant) {
    const std::time_t t = std::time_t(instant);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

int64_t wallOf(int64_t instant) { return instant + offsetAt(instant); }

// The instant of a wall-clock time: its first occurrence when the clock shows it twice; the
// end of the gap when the clock skips it.
int64_t instantOf(int64_t wall) {
    int64_t first = 0;
    bool found = false;
    int64_t lowOffset = offsetAt(wall), highOffset = lowOffset;
    for (int64_t probe : {wall - kDay, wall, wall + kDay}) {
        const int64_t offset = offsetAt(probe);
        lowOffset = std::min(lowOffset, offset);
        highOffset = std::max(highOffset, offset);
        const int64_t candidate = wall - offset;
        if (offsetAt(candidate) == offset && (!found || candidate < first)) {
            first = candidate;
            found = true;
        }
    }
    if (found) return first;
    // Skipped: the clock jumped over it somewhere in (wall - highOffset, wall - lowOffset].
    int64_t before = wall - highOffset, after = wall - lowOffset;
    const int64_t offsetBefore = offsetAt(before);
    while (after - before > 1) {
        const int64_t mid = before + (after - before) / 2;
        (offsetAt(mid) == offsetBefore ? before : after) = mid;
    }
    return after;
}

struct Civil {
    year_month_day date;
    int64_t days;  // since the epoch
    int64_t hour, minute, second;
};

Civil civil(int64_t wall) {
    const int64_t days = wall >= 0 ? wall / kDay : -((-wall + kDay - 1) / kDay);
    const int64_t rest = wall - days * kDay;
    return Civil{year_month_day(sys_days(std::chrono::days(days))), days, rest / 3600, rest / 60 % 60, rest % 60};
}

int64_t wallOfDay(year_month_day date) { return int64_t(sys_days(date).time_since_epoch().count()) * kDay; }

}  // namespace

bool Schedule::dayMatches(int64_t days) const {
    const year_month_day date{sys_days(std::chrono::days(days))};
    const bool domMatch = has(dom_, unsigned(date.day()));
    const bool dowMatch = has(dow_, weekday(sys_days(std::chrono::days(days))).c_encoding());
    // Standard cron: with both day fields restricted, either one is enough.
    if (domStar_ || dowStar_) return domMatch && dowMatch;
    return domMatch || dowMatch;
}

// The first matching wall time at or after `wall`, up to `limit`.
std::optional<int64_t> Schedule::nextWall(int64_t wall, int64_t limit) const {
    while (wall <= limit) {
        const Civil c = civil(wall);
        if (!has(month_, unsigned(c.date.month()))) {
            const year_month next = year_month(c.date.year(), c.date.month()) + months(1);
            wall = wallOfDay(next / std::chrono::day(1));
        } else if (!dayMatches(c.days)) {
            wall = (c.days + 1) * kDay;
        } else if (!has(hour_, c.hour)) {
            wall = c.days * kDay + (c.hour + 1) * 3600;
        } else if (!has(minute_, c.minute)) {
            wall = c.days * kDay + c.hour * 3600 + (c.minute + 1) * 60;
        } else if (!has(second_, c.second)) {
            wall += 1;
        } else {
            return wall;
        }
    }
    return std::nullopt;
}

std::optional<Clock::time_point> Schedule::Next(Clock::time_point after) const {
    const int64_t now = floor<seconds>(after).time_since_epoch().count();
    if (every_.count() > 0) return Clock::time_point(seconds(now) + every_);
    const int64_t limit = wallOf(now) + kSearchYears * 366 * kDay;
    int64_t wall = wallOf(now) + 1;
    // A candidate may lie before `after` when the clock has just been set back: move on.
    while (auto found = nextWall(wall, limit)) {
        const int64_t instant = instantOf(*found);
        if (instant > now) return Clock::time_point(seconds(instant));
        wall = *found + 1;
    }
    return std::nullopt;
}

}  // namespace brivanta::timer
