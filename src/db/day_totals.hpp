#pragma once
// Totals per local calendar day in one statement: the rows of a table whose time column
// falls in each day, counted or summed. The range condition on the time column is what the
// statement reads by, so the column (with any equality columns of `condition` before it)
// wants an index.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/executor.hpp"

namespace brivanta::db {

struct DayTotals {
    std::string from;           // a table, or tables joined ("a JOIN b ON b.id = a.b_id")
    std::string timeColumn;     // "created_at", or qualified where tables are joined
    std::string value = "1";    // what each row adds: 1 (a count) or a column
    std::string condition;      // further condition, "" for none ("status = ?")
    Args args;                  // the condition's values
};

// One total per day for the days starting at dayStarts[i] and ending at dayStarts[i + 1]
// (so one fewer than the boundaries given); days without rows total 0.
Result<std::vector<int64_t>> totalsPerDay(Executor& ex, const DayTotals& what, const std::vector<Time>& dayStarts);

}  // namespace brivanta::db
