#pragma once
// Day boundaries in the server's local zone, from which due dates and "today" are computed.
#include "db/value.hpp"

namespace brivanta::timer {

// Today at 00:00:00.000 local time.
db::Time GetZeroTime();

// The start of the local calendar day `days` days after the day of `dayStart` (negative:
// before). Whole calendar days, so a change to or from summer time does not shift it.
db::Time AddDays(db::Time dayStart, int64_t days);

}  // namespace brivanta::timer
