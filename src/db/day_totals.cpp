#include "db/day_totals.hpp"

namespace brivanta::db {

Result<std::vector<int64_t>> totalsPerDay(Executor& ex, const DayTotals& what, const std::vector<Time>& dayStarts) {
    if (dayStarts.size() < 2) return std::vector<int64_t>{};
    const size_t days = dayStarts.size() - 1;
    // SUM(CASE ...) per day over one range read: the same on every engine, and no
    // engine's date functions or time zones are involved.
    std::string sql = "SELECT ";
    Args args;
    for (size_t d = 0; d < days; ++d) {
        sql += (d ? ", " : "") + std::string("SUM(CASE WHEN ") + what.timeColumn + " >= ? AND " + what.timeColumn +
               " < ? THEN " + what.value + " ELSE 0 END)";
        args.emplace_back(dayStarts[d]);
        args.emplace_back(dayStarts[d + 1]);
    }
    sql += " FROM " + what.from + " WHERE " + what.timeColumn + " >= ? AND " + what.timeColumn + " < ?";
    args.emplace_back(dayStarts.front());
    args.emplace_back(dayStarts.back());
    if (!what.condition.empty()) {
        sql += " AND " + what.condition;
        args.insert(args.end(), what.args.begin(), what.args.end());
    }
    auto result = ex.query(sql, args);
    if (!result) return result.error();
    std::vector<int64_t> totals(days, 0);
    if (result->rows.empty()) return totals;
    const Row& row = result->rows.front();
    for (size_t d = 0; d < days && d < row.size(); ++d)
        if (!std::holds_alternative<Null>(row[d])) fromValue(row[d], totals[d]);  // no rows: NULL
    return totals;
}

}  // namespace brivanta::db
