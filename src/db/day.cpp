#include "db/day.hpp"

namespace brivanta::timer {

db::Time GetZeroTime() { return db::startOfDay(db::now()); }

db::Time AddDays(db::Time dayStart, int64_t days) {
    // Noon of the target day lies inside it whatever the zone's offset changes do in between.
    using namespace std::chrono;
    return db::startOfDay(db::startOfDay(dayStart) + hours(24 * days) + hours(12));
}

}  // namespace brivanta::timer
