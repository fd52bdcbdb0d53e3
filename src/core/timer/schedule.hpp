#pragma once
// Cron schedules: when a job fires, in the server's local time.
//   five fields   minute hour day-of-month month day-of-week         "30 8 * * *"
//   six fields    second minute hour day-of-month month day-of-week  "0 30 8 * * *"
// Fields take *, ?, lists, ranges, steps and month and weekday names; descriptors are
// @yearly (@annually), @monthly, @weekly, @daily (@midnight), @hourly and "@every <duration>".
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace brivanta::timer {

using Clock = std::chrono::system_clock;

class Schedule {
public:
    // The first moment strictly after `after` at which the schedule fires, in whole seconds;
    // nullopt when it never fires again (the 30th of February). A local time that a change to
    // summer time skips fires once, at the end of the gap; one that the change back repeats
    // fires once, at its first occurrence.
    std::optional<Clock::time_point> Next(Clock::time_point after) const;

private:
    friend Result<Schedule> ParseSchedule(std::string_view spec, bool withSeconds);
    std::optional<int64_t> nextWall(int64_t wall, int64_t limit) const;
    bool dayMatches(int64_t days) const;

    std::chrono::seconds every_{0};  // fixed interval (@every); zero for a calendar schedule
    uint64_t second_ = 0, minute_ = 0, hour_ = 0, dom_ = 0, month_ = 0, dow_ = 0;
    bool domStar_ = false, dowStar_ = false;
};

// Five fields, or six with seconds first when `withSeconds`; descriptors either way.
Result<Schedule> ParseSchedule(std::string_view spec, bool withSeconds);

}  // namespace brivanta::timer
