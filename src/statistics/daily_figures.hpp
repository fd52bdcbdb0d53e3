#pragma once
// The dashboard's figures: per local calendar day, the last 30 days up to today.
#include <cstdint>
#include <string>
#include <vector>

namespace brivanta::statistics {

struct DayFigures {
    std::string date;            // "YYYY-MM-DD", the server's local day
    int64_t newUsers = 0;        // accounts created (mini-program users and console accounts)
    int64_t tasksCompleted = 0;  // care tasks completed
    int64_t posts = 0;           // posts published (deleted ones no longer count)
    int64_t sunlightEarned = 0;  // paid for completed tasks and for badges won
    int64_t sunlightSpent = 0;   // paid for shop orders, less the cancelled ones (refunded)
    template <class S, class V> static void fields(S& s, V& v) {
        v("date", s.date); v("newUsers", s.newUsers); v("tasksCompleted", s.tasksCompleted); v("posts", s.posts);
        v("sunlightEarned", s.sunlightEarned); v("sunlightSpent", s.sunlightSpent);
    }
};

struct DailyStatistics {
    std::vector<DayFigures> days;  // oldest first, today last
    DayFigures today;              // the last of days, so far
    template <class S, class V> static void fields(S& s, V& v) { v("days", s.days); v("today", s.today); }
};

}  // namespace brivanta::statistics
