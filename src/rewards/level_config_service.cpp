#include "rewards/level_config_service.hpp"

#include "db/database.hpp"
#include "global/db.hpp"

namespace brivanta::service {

namespace {
Result<bool> startingLevelExists(db::Executor& ex) {
    auto n = db::Query<model::LevelConfig>(ex).unscoped().where("id = ?", model::kStartingLevelId).count();
    if (!n) return n.error();
    return *n > 0;
}
}  // namespace

Status EnsureStartingLevel(db::Executor& ex) {
    auto exists = startingLevelExists(ex);
    if (!exists) return exists.error();
    if (*exists) return {};
    // Written by hand: creating a record always gives it a fresh id.
    const db::Time now = db::now();
    auto r = ex.exec("INSERT INTO " + model::LevelConfig::schema().tableName() +
                         " (id, created_at, updated_at, level, title, min_sunlight, perks) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {model::kStartingLevelId, now, now, 1, "新手", 0, ""});
    if (r) return {};
    // Another process starting at the same moment may have inserted it first.
    auto again = startingLevelExists(ex);
    if (again && *again) return {};
    return r.error();
}

Status LevelConfigService::AddLevelConfig(const request::CreateLevelConf& req) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    db::Database& ex = **database;
    auto existing = db::Query<model::LevelConfig>(ex).where("level = ?", req.level).first();
    // A lookup that fails for any other reason refuses as well.
    if (existing || !existing.error().notFound()) return makeError("配置已经存在");
    model::LevelConfig level;
    level.Level = req.level;
    level.Title = req.title;
    level.MinSunlight = req.minSunlight;
    level.Perks = req.perks;
    return db::create(ex, level);
}

Status LevelConfigService::UpdateLevelConfig(const request::UpdateLevelConf& req) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    auto r = db::Query<model::LevelConfig>(**database)
                 .where("id = ?", req.id)
                 .updates({{"level", req.level}, {"min_sunlight", req.minSunlight}, {"perks", req.perks},
                           {"title", req.title}});
    if (!r) return r.error();
    return {};
}

Result<std::vector<model::LevelConfig>> LevelConfigService::LevelConfigList() const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return db::Query<model::LevelConfig>(**database).order("level asc").find();
}

Result<model::LevelConfig> LevelConfigService::LevelConfigDetail(const std::string& id) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    return db::Query<model::LevelConfig>(**database).where("id = ?", id).first();
}

}  // namespace brivanta::service
