#pragma once
#include "db/relations.hpp"
#include "files/oss.hpp"
#include "rewards/level_config.hpp"

namespace brivanta::rewards {

// The player profile of one mini-program user: sunlight balances, current level and activity
// counters. Created with the user at WeChat sign-in; every writer finds it by user_id.
struct UserProfile : BaseModel {
    std::string UserId;
    std::string MiniOpenId;
    std::string Nickname;
    std::string AvatarId;  // files::Oss id
    std::string LevelId;   // LevelConfig id
    int64_t CurrentSunlight = 0;  // spendable
    int64_t TotalSunlight = 0;    // lifetime, from completed tasks; decides the level
    int64_t PlantCount = 0;       // plants ever added; deleting one does not lower it
    int64_t CareCount = 0;        // completed tasks with an action other than the four counted ones
    int64_t PostCount = 0;        // nothing changes it
    int64_t WaterCount = 0;
    int64_t FertilizeCount = 0;
    int64_t RepotCount = 0;
    int64_t PruneCount = 0;
    int64_t PhotoCount = 0;       // nothing changes it
    std::optional<files::Oss> Avatar;
    std::optional<LevelConfig> Level;

    static const db::Schema<UserProfile>& schema() {
        static const auto s = db::Schema<UserProfile>("UserProfile")
                                  .base()
                                  .col("user_id", &UserProfile::UserId, "userId").index()
                                  .col("mini_open_id", &UserProfile::MiniOpenId, "miniOpenId").size(80)
                                  .col("nick_name", &UserProfile::Nickname, "nickname")
                                  .col("avatar_id", &UserProfile::AvatarId, "avatarId")
                                  .col("level_id", &UserProfile::LevelId, "levelId")
                                  .col("current_sunlight", &UserProfile::CurrentSunlight, "currentSunlight").notNull().def("0")
                                  .col("total_sunlight", &UserProfile::TotalSunlight, "totalSunlight").notNull().def("0")
                                  .col("plant_count", &UserProfile::PlantCount, "plantCount").notNull().def("0")
                                  .col("care_count", &UserProfile::CareCount, "careCount").notNull().def("0")
                                  .col("post_count", &UserProfile::PostCount, "postCount").notNull().def("0")
                                  .col("water_count", &UserProfile::WaterCount, "waterCount").notNull().def("0")
                                  .col("fertilize_count", &UserProfile::FertilizeCount, "fertilizeCount").notNull().def("0")
                                  .col("repot_count", &UserProfile::RepotCount, "repotCount").notNull().def("0")
                                  .col("prune_count", &UserProfile::PruneCount, "pruneCount").notNull().def("0")
                                  .col("photo_count", &UserProfile::PhotoCount, "photoCount").notNull().def("0")
                                  .belongsTo("Avatar", &UserProfile::Avatar, &UserProfile::AvatarId, "avatar")
                                  .belongsTo("Level", &UserProfile::Level, &UserProfile::LevelId, "level");
        return s;
    }
};

inline void to_json(Json& j, const UserProfile& record) { j = db::recordJson(record); }

}  // namespace brivanta::rewards
