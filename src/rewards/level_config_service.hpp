#pragma once
#include <string>
#include <vector>

#include "core/result.hpp"
#include "rewards/level_config.hpp"
#include "rewards/level_requests.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::rewards {

// Makes sure the starting level (kStartingLevelId: level 1, "新手", 0 sunlight) exists,
// inserting it only when no row, not even a deleted one, has that id. Run after table creation.
Status EnsureStartingLevel(db::Executor& ex);

class LevelConfigService {
public:
    explicit LevelConfigService(db::Database& database) : database_(database) {}

    // Refused with "配置已经存在" (Conflict) unless looking up the level number ends in
    // "not found".
    Status AddLevelConfig(const CreateLevelConf& req) const;
    // Writes level, min_sunlight, perks and title, zero values included; an unknown id succeeds.
    Status UpdateLevelConfig(const UpdateLevelConf& req) const;
    // Every level by ascending number.
    Result<std::vector<LevelConfig>> LevelConfigList() const;
    Result<LevelConfig> LevelConfigDetail(const std::string& id) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::rewards
