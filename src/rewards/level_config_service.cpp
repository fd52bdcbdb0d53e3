/*
 * Keeps the level table: seeds the starting row, then adds, rewrites and reads levels. An add runs
 * its lookup and its insert in one transaction under a lock named after the level number, while
 * the other operations are single statements.
 */
#include "rewards/level_config_service.hpp"

#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"

namespace brivanta::rewards {

namespace {
// Counts soft-deleted rows too, since such a row still occupies the fixed id and an insert would
// collide with it.
Result<bool> startingLevelExists(db::Executor& ex) {
    auto n = db::Query<LevelConfig>(ex).unscoped().where("id = ?", kStartingLevelId).count();
    if (!n) return n.error();
    return *n > 0;
}

LevelConfig startingLevel() {
    LevelConfig level;
    level.Id = kStartingLevelId;
    level.Level = 1;
    level.Title = "新手";
    // A threshold of 0 fits every total from 0 up, so a new player already has a level to match.
    level.MinSunlight = 0;
    return level;
}
}  // namespace

Status EnsureStartingLevel(db::Executor& ex) {
    auto exists = startingLevelExists(ex);
    if (!exists) return exists.error();
    if (*exists) return {};
    LevelConfig level = startingLevel();
    auto st = db::createWithId(ex, level);
    if (st) return {};
    // Another process starting at the same moment may have inserted it first.
    auto again = startingLevelExists(ex);
    // If the second look fails or finds nothing, the insert's own error is returned, as it names
    // the real cause.
    if (again && *again) return {};
    return st;
}

Status LevelConfigService::AddLevelConfig(const CreateLevelConf& req) const {
    LevelConfig level;
    level.Level = req.level;
    level.Title = req.title;
    level.MinSunlight = req.minSunlight;
    level.Perks = req.perks;
    // Adds of one level queue here, in every process, so that the check sees the other's row.
    return db::exclusiveTransaction(database_, "level:" + std::to_string(level.Level), [&](db::Executor& tx) -> Status {
        auto free = db::Query<LevelConfig>(tx).where("level = ?", level.Level)
                        .requireNone(makeError("配置已经存在", ErrorKind::Conflict));
        // Returning the error from the lambda ends the transaction before the insert.
        if (!free) return free;
        return db::create(tx, level);
    });
}

Status LevelConfigService::UpdateLevelConfig(const UpdateLevelConf& req) const {
    auto r = db::Query<LevelConfig>(database_)
                 .where("id = ?", req.id)
                 .updates({{"level", req.level}, {"min_sunlight", req.minSunlight}, {"perks", req.perks},
                           {"title", req.title}});
    // Only an error is passed on; whether a row matched the id is not looked at.
    if (!r) return r.error();
    return {};
}

Result<std::vector<LevelConfig>> LevelConfigService::LevelConfigList() const {
    return db::Query<LevelConfig>(database_).order("level asc").find();
}

Result<LevelConfig> LevelConfigService::LevelConfigDetail(const std::string& id) const {
    return db::Query<LevelConfig>(database_).where("id = ?", id).first();
}

}  // namespace brivanta::rewards
