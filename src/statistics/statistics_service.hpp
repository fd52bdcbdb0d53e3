#pragma once
// What the console's dashboard shows: figures per day read from the records of every area,
// each a range read through an index on its time column.
#include "core/result.hpp"
#include "statistics/daily_figures.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::statistics {

inline constexpr int kDashboardDays = 30;

class StatisticsService {
public:
    explicit StatisticsService(db::Database& database) : database_(database) {}

    // The last kDashboardDays local days, today included.
    Result<DailyStatistics> Daily() const;

private:
    db::Database& database_;
};

}  // namespace brivanta::statistics
