/*
 * Builds the dashboard's figures for a run of local days ending today. Daily works out the day
 * boundaries once, has the database total each description from figures() over them, and then
 * assembles one record per day from the columns of that table. Totals are matched to fields by
 * position, so the order in figures() and the indices in Daily must change together.
 */
#include "statistics/statistics_service.hpp"

#include "community/post.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "db/day_totals.hpp"
#include "identity/user.hpp"
#include "plant/care_task.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/task_rewards.hpp"
#include "rewards/user_badge.hpp"
#include "shop/exchange_order.hpp"

namespace brivanta::statistics {

namespace {

template <class T> std::string table() { return T::schema().tableName(); }

// `value` is what a row adds to its day: "1" counts rows, a column name sums that column. The args
// fill the condition's placeholders.
db::DayTotals rowsOf(std::string from, std::string timeColumn, std::string value, std::string condition,
                     db::Args args = {}) {
    return {std::move(from), std::move(timeColumn), std::move(value), std::move(condition), std::move(args)};
}

// Each figure's rows: live ones in the day's range of their time column.
std::vector<db::DayTotals> figures() {
    const std::string badges = table<rewards::UserBadge>(), configs = table<rewards::BadgeConfig>();
    // Daily reads these by index: 0 users, 1 tasks, 2 posts, 3 badge sunlight, 4 order sunlight.
    // Add new figures at the end.
    return {
        rowsOf(table<identity::User>(), "created_at", "1", "deleted_at IS NULL"),
        rowsOf(table<plant::CareTask>(), "completed_at", "1", "status = ? AND deleted_at IS NULL",
               {plant::kTaskCompleted}),
        rowsOf(table<community::Post>(), "created_at", "1", "deleted_at IS NULL"),
        // A badge's reward as it was configured: a badge deleted since still paid it.
        rowsOf(badges + " JOIN " + configs + " ON " + configs + ".id = " + badges + ".badge_id",
               badges + ".acquired_at", configs + ".reward_sunlight", badges + ".deleted_at IS NULL"),
        rowsOf(table<shop::ExchangeOrder>(), "created_at", "cost_sunlight", "status <> ? AND deleted_at IS NULL",
               {shop::kOrderCancelled}),
    };
}

}  // namespace

Result<DailyStatistics> StatisticsService::Daily() const {
    const db::Time today = timer::GetZeroTime();
    std::vector<db::Time> starts;
    // With 30 days, d runs from -29 to 1 and gives 31 boundaries; the last, tomorrow's start,
    // closes today's range.
    for (int d = -(kDashboardDays - 1); d <= 1; ++d) starts.push_back(timer::AddDays(today, d));

    std::vector<std::vector<int64_t>> totals;
    for (const auto& figure : figures()) {
        auto perDay = db::totalsPerDay(database_, figure, starts);
        // One failed figure fails the whole answer, so no partial dashboard is returned.
        if (!perDay) return perDay.error();
        totals.push_back(std::move(*perDay));
    }
    DailyStatistics out;
    for (size_t d = 0; d < size_t(kDashboardDays); ++d) {
        DayFigures day;
        day.date = db::formatLocal(starts[d]).substr(0, 10);
        day.newUsers = totals[0][d];
        day.tasksCompleted = totals[1][d];
        day.posts = totals[2][d];
        // Tasks are stored as a count and so are multiplied by the reward per task; badge rewards
        // are already sunlight.
        day.sunlightEarned = totals[1][d] * rewards::kSunlightPerTask + totals[3][d];
        day.sunlightSpent = totals[4][d];
        out.days.push_back(std::move(day));
    }
    // back() needs at least one day, which holds while kDashboardDays is positive.
    out.today = out.days.back();
    return out;
}

}  // namespace brivanta::statistics
