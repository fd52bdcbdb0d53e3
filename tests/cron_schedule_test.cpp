// Cron expressions: what parses, what is refused, and the next fire time in several local time
// zones (month ends, leap days, summer-time changes), computed without waiting for the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/timer/schedule.hpp"

using namespace brivanta;
using timer::Clock;

namespace {

// Sets the local time zone for one scope.
class LocalZone {
public:
    // Remembers the old TZ as a copied string, because setenv may invalidate the pointer that
    // getenv returned.
    explicit LocalZone(const std::string& zone) {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        setenv("TZ", zone.c_str(), 1);
        // The C library rereads TZ here; setting the variable alone need not change what localtime
        // and mktime use.
        tzset();
    }
    // Puts back what the constructor found. An unset TZ is restored by unsetting it, since an
    // empty TZ would mean UTC rather than the system's zone. The environment belongs to the whole
    // process, so scopes must not overlap between threads.
    ~LocalZone() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from being set to an empty string.
    std::optional<std::string> previous_;
};

// "2026-03-29T01:00:00Z"
Clock::time_point utc(const std::string& text) {
    // Zeroed first, because strptime fills only the fields its format names.
    std::tm tm{};
    EXPECT_TRUE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) << text;
    // timegm reads the fields as UTC whatever zone is in force; mktime would shift them by the
    // LocalZone of the running case.
    return Clock::from_time_t(timegm(&tm));
}

// Inverse of utc() to the second, with "never" for a schedule that has no next time, so that the
// table can compare plain strings.
std::string utcText(std::optional<Clock::time_point> t) {
    if (!t) return "never";
    const std::time_t s = Clock::to_time_t(*t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

// One question to a schedule: parsed and asked in the given zone, what is the first fire time
// after the given instant?
struct NextCase {
    const char* zone;
    const char* spec;
    // True for six fields with seconds in front, false for five fields starting at the minute. The
    // @ forms appear with both.
    bool withSeconds;
    // Exclusive: the daily 08:30:00 schedule asked at exactly 08:30:00 answers the next day.
    const char* after;     // UTC
    const char* expected;  // UTC, or "never"
};

// Local times are checked against UTC instants: 08:30 in Shanghai is 00:30Z. A time skipped in
// spring fires at the end of the gap, so Berlin's 02:30 on 29 March fires at 01:00Z, which is
// 03:00 CEST. A repeated time fires once: the hourly schedule asked at 00:00Z on 25 October (02:00
// CEST) passes over the second 02:00 at 01:00Z and answers 02:00Z, which is 03:00 CET.
const NextCase kNextCases[] = {
    {"UTC", "0 30 8 * * *", true, "2026-12-15T08:29:59Z", "2026-12-15T08:30:00Z"},
    {"UTC", "0 30 8 * * *", true, "2026-12-15T08:30:00Z", "2026-12-16T08:30:00Z"},
    {"UTC", "30 8 * * *", false, "2026-12-15T09:00:00Z", "2026-12-16T08:30:00Z"},
    {"UTC", "*/15 * * * * *", true, "2026-12-15T10:00:07Z", "2026-12-15T10:00:15Z"},
    {"UTC", "5/20 * * * *", false, "2026-12-15T10:46:00Z", "2026-12-15T11:05:00Z"},
    {"UTC", "0 0 0 31 * *", true, "2026-04-15T00:00:00Z", "2026-05-31T00:00:00Z"},
    {"UTC", "0 0 31 * *", false, "2026-05-31T00:00:00Z", "2026-07-31T00:00:00Z"},
    {"UTC", "0 0 0 29 2 *", true, "2026-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
    {"UTC", "0 0 29 feb *", false, "2096-03-01T00:00:00Z", "2104-02-29T00:00:00Z"},  // 2100 is no leap year
    {"UTC", "0 0 0 30 2 *", true, "2026-01-01T00:00:00Z", "never"},
    {"UTC", "0 0 0 31 12 *", true, "2026-12-31T00:00:00Z", "2027-12-31T00:00:00Z"},
    {"UTC", "0 0 12 * * mon-fri", true, "2026-12-19T00:00:00Z", "2026-12-21T12:00:00Z"},
    {"UTC", "0 0 1 JAN,jul *", false, "2026-02-01T00:00:00Z", "2026-07-01T00:00:00Z"},
    {"UTC", "0 0 13 * 5", false, "2026-12-15T00:00:00Z", "2026-12-18T00:00:00Z"},  // the 13th or a Friday
    {"UTC", "0 0 0 * * 7", true, "2026-12-15T00:00:00Z", "2026-12-20T00:00:00Z"},
    {"UTC", "0 0 0 ? * SUN", true, "2026-12-15T00:00:00Z", "2026-12-20T00:00:00Z"},
    {"UTC", "0 9-17/4 * * *", false, "2026-12-15T13:00:00Z", "2026-12-15T17:00:00Z"},
    {"UTC", "@every 1h30m", false, "2026-12-15T10:00:00Z", "2026-12-15T11:30:00Z"},
    {"UTC", "@every 1s", true, "2026-12-15T10:00:00Z", "2026-12-15T10:00:01Z"},
    {"UTC", "@daily", false, "2026-12-15T10:00:00Z", "2026-12-16T00:00:00Z"},
    {"UTC", "@midnight", true, "2026-12-15T10:00:00Z", "2026-12-16T00:00:00Z"},
    {"UTC", "@hourly", true, "2026-12-15T10:20:00Z", "2026-12-15T11:00:00Z"},
    {"UTC", "@weekly", true, "2026-12-15T10:00:00Z", "2026-12-20T00:00:00Z"},
    {"UTC", "@monthly", true, "2026-12-15T10:00:00Z", "2027-01-01T00:00:00Z"},
    {"UTC", "@yearly", true, "2026-06-15T10:00:00Z", "2027-01-01T00:00:00Z"},
    {"UTC", "@annually", false, "2026-06-15T10:00:00Z", "2027-01-01T00:00:00Z"},
    {"Asia/Shanghai", "0 30 8 * * *", true, "2026-12-15T00:00:00Z", "2026-12-15T00:30:00Z"},
    // Berlin: 2026-03-29 02:00 CET becomes 03:00 CEST; 2026-10-25 03:00 CEST becomes 02:00 CET.
    {"Europe/Berlin", "0 30 8 * * *", true, "2026-03-28T07:30:00Z", "2026-03-29T06:30:00Z"},
    {"Europe/Berlin", "0 30 2 * * *", true, "2026-03-29T00:00:00Z", "2026-03-29T01:00:00Z"},  // skipped: 03:00
    {"Europe/Berlin", "0 30 2 * * *", true, "2026-03-29T01:00:00Z", "2026-03-30T00:30:00Z"},
    {"Europe/Berlin", "0 */15 * * * *", true, "2026-03-29T00:45:00Z", "2026-03-29T01:00:00Z"},
    {"Europe/Berlin", "0 */15 * * * *", true, "2026-03-29T01:00:00Z", "2026-03-29T01:15:00Z"},
    {"Europe/Berlin", "0 30 2 * * *", true, "2026-10-25T00:00:00Z", "2026-10-25T00:30:00Z"},  // first 02:30
    {"Europe/Berlin", "0 30 2 * * *", true, "2026-10-25T00:30:00Z", "2026-10-26T01:30:00Z"},  // not the second
    {"Europe/Berlin", "0 0 * * * *", true, "2026-10-25T00:00:00Z", "2026-10-25T02:00:00Z"},
    {"Europe/Berlin", "0 0 0 * * *", true, "2026-10-24T22:00:00Z", "2026-10-25T23:00:00Z"},  // a 25-hour day
    // New York: 2026-03-08 02:00 EST becomes 03:00 EDT; 2026-11-01 02:00 EDT becomes 01:00 EST.
    {"America/New_York", "0 0 2 * * *", true, "2026-03-08T05:00:00Z", "2026-03-08T07:00:00Z"},
    {"America/New_York", "0 30 1 * * *", true, "2026-11-01T04:00:00Z", "2026-11-01T05:30:00Z"},
    {"America/New_York", "0 30 1 * * *", true, "2026-11-01T05:30:00Z", "2026-11-02T06:30:00Z"},
    {"America/New_York", "0 30 8 * * *", true, "2026-11-01T12:30:00Z", "2026-11-01T13:30:00Z"},
};

}  // namespace

// A spec that does not parse ends the test, because there is no schedule to ask; a wrong time only
// fails its own row and the loop goes on.
TEST(CronSchedule, NextFireTimesInLocalTime) {
    for (const auto& c : kNextCases) {
        // Set before parsing and kept until Next has answered, so both steps see the same zone;
        // the destructor restores TZ before the next row.
        LocalZone zone(c.zone);
        auto schedule = timer::ParseSchedule(c.spec, c.withSeconds);
        ASSERT_TRUE(schedule.ok()) << c.spec << ": " << schedule.error().message;
        EXPECT_EQ(utcText(schedule->Next(utc(c.after))), c.expected)
            << c.zone << " '" << c.spec << "' after " << c.after;
    }
}

// From 10:00:00.700 the next fire is the full second 10:00:01 for a field schedule and for an
// interval alike; rounding the interval's 10:00:01.700 up would show as 10:00:02.
TEST(CronSchedule, FractionsOfASecondAreDropped) {
    LocalZone zone("UTC");
    const auto after = utc("2026-12-15T10:00:00Z") + std::chrono::milliseconds(700);
    EXPECT_EQ(utcText(timer::ParseSchedule("* * * * * *", true)->Next(after)), "2026-12-15T10:00:01Z");
    EXPECT_EQ(utcText(timer::ParseSchedule("@every 1s", true)->Next(after)), "2026-12-15T10:00:01Z");
}

TEST(CronSchedule, RefusesMalformedSpecs) {
    struct Case {
        const char* spec;
        bool withSeconds;
    };
    // The first two rows are valid specs read with the wrong withSeconds, so the field count is
    // strict. The numeric ones sit just past a limit: minute 60, hour 24, day 0 and 32, month 13,
    // weekday 8 (7 is still Sunday). The rest are broken lists, ranges, steps and names, and
    // intervals that are missing, negative or zero.
    const Case refused[] = {
        {"0 30 8 * * *", false}, {"30 8 * * *", true},   {"", false},           {"   ", true},
        {"60 * * * *", false},   {"* 24 * * *", false},  {"* * 0 * *", false},  {"* * 32 * *", false},
        {"* * * 13 *", false},   {"* * * * 8", false},   {"*/0 * * * *", false}, {"5-1 * * * *", false},
        {"a * * * *", false},    {"1,,2 * * * *", false}, {"1-2-3 * * * *", false}, {"*/2/3 * * * *", false},
        {"*-5 * * * *", false},  {"* * * foo *", false}, {"@every", false},     {"@every x", false},
        {"@every -1s", false},   {"@every 0s", true},    {"@unknown", true},    {"@daily extra", true},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(timer::ParseSchedule(c.spec, c.withSeconds).ok()) << "'" << c.spec << "'";
    // Shows the tolerated spellings: names in either case, an @ word in capitals, spaces around
    // the spec, and lists, ranges and steps side by side.
    const Case accepted[] = {
        {"0 30 8 * * *", true}, {"30 8 * * *", false},  {"0-59/10 0,12 1-5 1-12 mon-fri", false},
        {"@every 90m", true},   {"@EVERY 2s", false},   {" @daily ", false}, {"0 0 0 1 DEC SAT", true},
    };
    for (const auto& c : accepted) {
        auto parsed = timer::ParseSchedule(c.spec, c.withSeconds);
        EXPECT_TRUE(parsed.ok()) << "'" << c.spec << "': " << (parsed.ok() ? "" : parsed.error().message);
    }
}
