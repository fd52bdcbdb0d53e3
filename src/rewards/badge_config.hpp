#pragma once
#include "db/relations.hpp"
#include "files/oss.hpp"

namespace brivanta::rewards {

// One badge: won when the user's count of target_action reaches threshold. The badges of one
// group are the tiers of one achievement.
struct BadgeConfig : BaseModel {
    std::string Name;
    std::string Description;
    std::string IconId;  // files::Oss id
    std::string Dimension;
    std::string GroupId;
    int Tier = 0;  // 1 bronze, 2 silver, 3 gold; the higher wins when several qualify at once
    std::string TargetAction;
    int64_t Threshold = 0;
    std::string Comparator;  // stored and shown; awarding always tests count >= threshold
    int64_t RewardSunlight = 0;
    int Sort = 0;  // order of badges of equal tier within a group
    std::optional<files::Oss> Icon;

    static const db::Schema<BadgeConfig>& schema() {
        // Zero tier and sort and an empty comparator are left to the column defaults on insert.
        static const auto s = db::Schema<BadgeConfig>("BadgeConfig")
                                  .base()
                                  .col("name", &BadgeConfig::Name, "name").size(64).notNull().comment("徽章名称")
                                  .col("description", &BadgeConfig::Description, "description").size(255).comment("徽章描述")
                                  .col("icon_id", &BadgeConfig::IconId, "iconId").size(50).comment("图标资源id")
                                  .col("dimension", &BadgeConfig::Dimension, "dimension").size(32).notNull().index().comment("维度分类")
                                  .col("group_id", &BadgeConfig::GroupId, "groupId").size(64).notNull().index().comment("系列组Id")
                                  .col("tier", &BadgeConfig::Tier, "tier").def("1").comment("等级权重")
                                  .col("target_action", &BadgeConfig::TargetAction, "targetAction").size(32).notNull().index().comment("触发动作代码")
                                  .col("threshold", &BadgeConfig::Threshold, "threshold").notNull().comment("所需次数或数值")
                                  .col("comparator", &BadgeConfig::Comparator, "comparator").size(10).def("'>='").comment("比较条件")
                                  .col("reward_sunlight", &BadgeConfig::RewardSunlight, "rewardSunlight").notNull().comment("奖励阳光值")
                                  .col("sort", &BadgeConfig::Sort, "sort").def("1").comment("排序优先级")
                                  .derived("isHidden", [](const BadgeConfig&) { return Json(false); })
                                  .belongsTo("Icon", &BadgeConfig::Icon, &BadgeConfig::IconId, "icon");
        return s;
    }
};

inline void to_json(Json& j, const BadgeConfig& record) { j = db::recordJson(record); }

}  // namespace brivanta::rewards
