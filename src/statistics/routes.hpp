#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::statistics { class StatisticsService; }

namespace brivanta::statistics {

// The console's dashboard figures under /statistics.
void registerRoutes(http::RouteTable& table, const StatisticsService& statistics);

}  // namespace brivanta::statistics
