/*
 * Registers the one console route that answers the dashboard's daily figures. Its handler takes no
 * input and keeps a reference to the service, which must therefore outlive the route table.
 */
#include "statistics/routes.hpp"

#include "http/routes.hpp"
#include "statistics/statistics_service.hpp"

namespace brivanta::statistics {

void registerRoutes(http::RouteTable& table, const StatisticsService& statistics) {
    http::Routes routes(table, "StatisticsApi", "Console: the dashboard's figures per day.");
    routes.get("/statistics/daily", http::Group::Console, "GetDailyStatistics")
        .summary("每日统计")
        .description("New users, care tasks completed, posts, and sunlight earned (tasks and badges) and spent "
                     "(orders not cancelled) per local day over the last 30 days, oldest first; today is the last "
                     "day and is also given alone.")
        .fails({.message = "获取统计数据失败"})
        .run([&statistics] { return statistics.Daily(); });
}

}  // namespace brivanta::statistics
