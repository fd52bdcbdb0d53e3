#pragma once
// Care action codes carried by plans, tasks and badges, and the labels of the badge tree.
#include <array>
#include <string>
#include <string_view>

namespace brivanta::model {

inline constexpr std::string_view ACT_WATER = "ACT_WATER";
inline constexpr std::string_view ACT_FERTILIZE = "ACT_FERTILIZE";
inline constexpr std::string_view ACT_REPOT = "ACT_REPOT";
inline constexpr std::string_view ACT_PRUNE = "ACT_PRUNE";

// The profile counter that a completed task of this action raises. Every code other than the
// four above, the empty one included, counts as general care.
inline std::string_view ActionCounterColumn(std::string_view action) {
    if (action == ACT_WATER) return "water_count";
    if (action == ACT_FERTILIZE) return "fertilize_count";
    if (action == ACT_REPOT) return "repot_count";
    if (action == ACT_PRUNE) return "prune_count";
    return "care_count";
}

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

}  // namespace brivanta::model
