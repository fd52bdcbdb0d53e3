#pragma once
#include <optional>
#include <vector>

#include "plant/my_plant.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"

namespace brivanta::plant {

// One plant of today's list with its listed tasks (ascending due date).
struct PlantTaskVO {
    MyPlant plant;  // only imgList loaded
    bool hasExpired = false;  // an open listed task was due before today
    std::vector<CareTask> tasks;
    template <class S, class V> static void fields(S& s, V& v) {
        v("MyPlant", s.plant); v("hasExpired", s.hasExpired); v("tasks", s.tasks);
    }
};

// Today's list; null when there is no task at all.
struct TodayTaskList {
    std::optional<std::vector<PlantTaskVO>> list;
    template <class S, class V> static void fields(S& s, V& v) { v("list", s.list); }
};

// What one completion changed, for the client to celebrate.
struct TaskCompletionResult {
    std::optional<rewards::BadgeConfig> newBadge;  // with its icon
    rewards::LevelConfig currentLevel;
    bool isLevelUp = false;
    bool isGetBadge = false;
    template <class S, class V> static void fields(S& s, V& v) {
        v("newBadge", s.newBadge); v("currentLevel", s.currentLevel); v("isLevelUp", s.isLevelUp);
        v("isGetBadge", s.isGetBadge);
    }
};

}  // namespace brivanta::plant
