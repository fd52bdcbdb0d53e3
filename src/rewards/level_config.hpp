#pragma once
#include "db/record.hpp"

namespace brivanta::rewards {

// One level. A user's level is the row with the greatest min_sunlight not above the user's
// lifetime sunlight; the level number itself decides nothing.
struct LevelConfig : BaseModel {
    int Level = 0;
    std::string Title;
    int64_t MinSunlight = 0;
    std::string Perks;  // what the level unlocks, as text

    static const db::Schema<LevelConfig>& schema() {
        static const auto s = db::Schema<LevelConfig>("LevelConfig")
                                  .base()
                                  .col("level", &LevelConfig::Level, "level")
                                  .col("title", &LevelConfig::Title, "title")
                                  .col("min_sunlight", &LevelConfig::MinSunlight, "minSunlight")
                                  .col("perks", &LevelConfig::Perks, "perks");
        return s;
    }
};

inline void to_json(Json& j, const LevelConfig& record) { j = db::recordJson(record); }

// The level row that every new mini-program user starts at. It is created with the tables when
// missing, since the add route always generates a fresh id.
inline constexpr const char* kStartingLevelId = "9bc0cd78-070f-11f1-8e90-1a43c43655d1";

}  // namespace brivanta::rewards
