#pragma once
// Care action codes carried by plans, tasks and badges, and the labels of the badge tree.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rewards/user_profile.hpp"

namespace brivanta::rewards {

// One care action with a counter of its own: the code plans, tasks and badges carry, the profile
// column a completed task raises, and the profile count its badges are judged by.
struct CareAction {
    std::string_view code;
    std::string_view counterColumn;
    int64_t UserProfile::*count = nullptr;  // null: the action's badges are judged on 0
};

// A new action is one row here.
inline constexpr std::array<CareAction, 4> kCareActions{{
    {"ACT_WATER", "water_count", &UserProfile::WaterCount},
    {"ACT_FERTILIZE", "fertilize_count", &UserProfile::FertilizeCount},
    {"ACT_REPOT", "repot_count", &UserProfile::RepotCount},
    {"ACT_PRUNE", "prune_count", &UserProfile::PruneCount},
}};

// Every code without a row above, the empty one included, counts as general care; badges of
// such a code have no count of their own to reach.
inline constexpr CareAction kGeneralCare{"", "care_count", nullptr};

inline const CareAction& CareActionOf(std::string_view code) {
    for (const auto& action : kCareActions)
        if (action.code == code) return action;
    return kGeneralCare;
}

// The profile counter that a completed task of this action raises.
inline std::string_view ActionCounterColumn(std::string_view action) { return CareActionOf(action).counterColumn; }

struct CodeLabel {
    std::string_view code, label;
};

// Badge dimensions in the order the badge tree lists them.
inline constexpr std::array<CodeLabel, 4> kBadgeDimensions{{
    {"PERSISTENCE", "勤勉成就"},
    {"EXPERTISE", "专家成就"},
    {"JOURNAL", "岁月记录"},
    {"DISCOVERY", "探索发现"},
}};

// Labels of the badge groups the tree knows; any other group shows its id.
inline constexpr std::array<CodeLabel, 8> kBadgeGroups{{
    {"water_master", "雨露均沾"},
    {"alive_master", "长情陪伴"},
    {"fert_master", "炼金术士"},
    {"prune_master", "园艺理发师"},
    {"repot_master", "乔迁之喜"},
    {"doctor_master", "植物医生"},
    {"photo_master", "光影捕手"},
    {"night_owl", "守夜人"},
}};

inline std::string BadgeGroupLabel(std::string_view groupId) {
    for (const auto& g : kBadgeGroups)
        if (g.code == groupId) return std::string(g.label);
    return std::string(groupId);
}

}  // namespace brivanta::rewards
