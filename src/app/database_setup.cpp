/*
 * Opens the configured database, brings its tables up to date and looks after planner statistics
 * and postponed indexes. OpenDatabase turns the chosen config section into options and must run
 * first, as it also sets the table prefix. MigrateTable then works through the registered tables
 * and can hand back index builds, which BuildDeferredIndexes carries out once the server is up.
 * RefreshStatistics closes the migration and is run again while the server is serving.
 */
#include "app/database_setup.hpp"

#include <filesystem>

#include "administration/client.hpp"
#include "administration/menu.hpp"
#include "administration/role.hpp"
#include "community/media_check_result.hpp"
#include "community/post.hpp"
#include "community/topic.hpp"
#include "community/user_star.hpp"
#include "core/duration.hpp"
#include "core/logger.hpp"
#include "db/migrate.hpp"
#include "db/planner_statistics.hpp"
#include "encyclopedia/wiki.hpp"
#include "encyclopedia/wiki_class.hpp"
#include "files/oss.hpp"
#include "files/upload_claim.hpp"
#include "identity/operation_record.hpp"
#include "identity/user.hpp"
#include "identity/user_role.hpp"
#include "plant/my_plant.hpp"
#include "recognition/classify_record.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"
#include "rewards/level_config_service.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_order.hpp"

namespace brivanta::app {

// Any type other than "pgsql" and "sqlite" selects MySQL, an empty or misspelt one included.
// databaseOptions and this function branch on the same values, so change them together; otherwise
// one engine would be opened with another's settings.
const config::GeneralDB& selectedSection(const config::Config& cfg) {
    if (cfg.system.dbType == "pgsql") return cfg.pgsql;
    if (cfg.system.dbType == "sqlite") return cfg.sqlite;
    return cfg.mysql;
}

db::DatabaseOptions databaseOptions(const config::Config& cfg) {
    const config::GeneralDB& s = selectedSection(cfg);
    db::DatabaseOptions o;
    if (cfg.system.dbType == "pgsql") {
        o.engine = db::Engine::Postgres;
        // No GSSAPI encryption unless the config asks for it (a later keyword wins): libpq's
        // default tries it first on every connection, which loads and runs Kerberos (a round
        // trip and about a megabyte of memory) on servers that are nearly never set up for it.
        o.connection = "host=" + s.host + " user=" + s.user + " password=" + s.password + " dbname=" + s.dbName +
                       " port=" + s.port + " gssencmode=disable " + s.config;
    } else if (cfg.system.dbType == "sqlite") {
        o.engine = db::Engine::Sqlite;
        // For SQLite the host is a directory: host "data" and dbName "app" give data/app.db. An
        // empty host gives app.db, relative to the working directory.
        o.connection = (std::filesystem::path(s.host) / (s.dbName + ".db")).string();
    } else {
        o.engine = db::Engine::Mysql;
        // For host "db", port "3306" and dbName "app" the part after the credentials reads
        // @tcp(db:3306)/app? followed by the config text.
        o.connection = s.user + ":" + s.password + "@tcp(" + s.host + ":" + s.port + ")/" + s.dbName + "?" + s.config;
    }
    o.maxIdleConns = s.maxIdleConns;
    o.maxOpenConns = s.maxOpenConns;
    o.logMode = s.logMode;
    o.logStructured = s.logStructured;
    // An empty setting means InnoDB; MigrateTable later passes this value to db::migrate.
    o.mysqlTableEngine = s.engine.empty() ? "InnoDB" : s.engine;
    return o;
}

Result<std::shared_ptr<db::Database>> OpenDatabase(const config::Config& cfg) {
    const config::GeneralDB& s = selectedSection(cfg);
    // No database name means none is configured. That counts as success with a null pointer, so
    // the caller must test it, as App does before putting the unconfigured database in its place.
    if (s.dbName.empty()) return std::shared_ptr<db::Database>();
    // The prefix is set without naming a database, so it does not belong to the one opened below;
    // it has to be in place before tables are migrated or queried.
    db::setTablePrefix(s.prefix);
    auto options = databaseOptions(cfg);
    auto poolWait = timer::ParseDuration(s.poolWait);
    // Zero is accepted. Text that does not parse and negative durations are refused here, before a
    // connection is tried.
    if (!poolWait || *poolWait < std::chrono::nanoseconds::zero())
        return makeError(cfg.system.dbType + ".pool-wait: \"" + s.poolWait + "\" is not a duration of 0 or more");
    // The cast drops fractions of a millisecond: a wait of 900 microseconds becomes 0.
    options.poolWait = std::chrono::duration_cast<std::chrono::milliseconds>(*poolWait);
    if (options.engine == db::Engine::Sqlite && !s.host.empty()) {
        std::error_code ec;
        // The overload with an error code does not throw when the directory cannot be made; the
        // open below is then what meets the missing path.
        std::filesystem::create_directories(s.host, ec);  // a fresh checkout has no data directory
    }
    auto opened = db::Database::open(options);
    if (!opened) return opened.error();
    // There is no default case, so a compiler that warns of unhandled enum values points here when
    // an engine is added.
    switch (options.engine) {
        case db::Engine::Mysql: log::info("Mysql connect success"); break;
        case db::Engine::Postgres: log::info("postgresql connect success"); break;
        case db::Engine::Sqlite: log::info("sqlite connect success"); break;
    }
    return opened;
}

// The list MigrateTable hands to db::migrate; a record type left out of it is not migrated at
// start-up. It is built on each call, after OpenDatabase has set the prefix.
std::vector<db::TableInfo> RegisteredTables() {
    // Records are added here, in this order, as their areas land: User, Client, Role, UserRole,
    // Menu, SysOperationRecord, Oss, UploadClaim, MyPlant, CarePlan, CareTask, CareRecord, GrowthRecord, Topic,
    // Post, PostLike, PostComment, Class, Wiki, ClassifyRecord, LevelConfig, BadgeConfig,
    // UserProfile, UserBadge, UserStar, ExchangeItem, ExchangeOrder, MediaCheckResult.
    return {
        identity::User::schema().table(),
        identity::SysOperationRecord::schema().table(),
        files::Oss::schema().table(),
        files::UploadClaimRecord::schema().table(),
        plant::MyPlant::schema().table(),
        plant::CarePlan::schema().table(),
        plant::CareTask::schema().table(),
        plant::CareRecord::schema().table(),
        plant::GrowthRecord::schema().table(),
        community::Topic::schema().table(),
        community::Post::schema().table(),
        community::PostLike::schema().table(),
        community::PostComment::schema().table(),
        rewards::LevelConfig::schema().table(),
        rewards::BadgeConfig::schema().table(),
        rewards::UserProfile::schema().table(),
        rewards::UserBadge::schema().table(),
        community::UserStar::schema().table(),
        community::MediaCheckResult::schema().table(),
        administration::Client::schema().table(),
        administration::Role::schema().table(),  // with its join table of RoleMenu rows
        identity::UserRole::schema().table(),
        administration::Menu::schema().table(),
        // shop
        shop::ExchangeItem::schema().table(),
        shop::ExchangeOrder::schema().table(),
        // encyclopedia
        encyclopedia::Class::schema().table(),
        encyclopedia::Wiki::schema().table(),
        // recognition
        recognition::ClassifyRecord::schema().table(),
    };
}

// Index builds that can wait are added to deferred. App passes an empty list and, once the server
// listens, runs whatever it holds on a background thread.
Status MigrateTable(db::Database& database, std::vector<db::IndexBuild>* deferred) {
    // Each step runs only if the one before succeeded: the starting level needs its table, and the
    // statistics come last so that they cover the result. A failure in any of them, statistics
    // included, makes App give up the start.
    auto st = db::migrate(database, RegisteredTables(), database.options().mysqlTableEngine, deferred);
    if (st) st = rewards::EnsureStartingLevel(database);
    if (st) st = RefreshStatistics(database);
    if (!st) {
        log::error("Migrate table failed,err:", {log::err(st.error())});
        return st;
    }
    log::info("Migrate table success");
    return {};
}

// MigrateTable passes a failure on, while App's hourly run ignores the returned status, so the
// error is logged here to be seen in both cases.
Status RefreshStatistics(db::Database& database) {
    const auto started = std::chrono::steady_clock::now();
    if (auto st = db::refreshPlannerStatistics(database); !st) {
        log::error("planner statistics failed", {log::err(st.error())});
        return st;
    }
    // Success is logged for SQLite only, though the refresh above is called whatever the engine.
    if (database.engine() == db::Engine::Sqlite)
        log::info("planner statistics refreshed",
                  {log::field("took", std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started))});
    return {};
}

// Runs while requests are being served. The stop is looked at between builds and not passed into
// one, so a shutdown waits for the build in progress and skips the rest.
void BuildDeferredIndexes(db::Database& database, const std::vector<db::IndexBuild>& builds,
                          const std::stop_token& stop) {
    for (const auto& build : builds) {
        if (stop.stop_requested()) return;
        log::info("building index without blocking writes", {log::field("table", build.table), log::field("index", build.name)});
        const auto started = std::chrono::steady_clock::now();
        auto st = db::buildIndex(database, build);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (!st) {
            log::error("index build failed: the next start tries again",
                       {log::field("index", build.name), log::err(st.error())});
            // One failure does not hold up the others: if the second of three builds fails, the
            // third is still tried. The caller gets no status, so the log is the record of it.
            continue;
        }
        log::info("index built", {log::field("index", build.name), log::field("took", took)});
    }
}

}  // namespace brivanta::app
