#pragma once
// Opening the configured database and creating its tables.
#include <memory>
#include <stop_token>

#include "core/config.hpp"
#include "db/database.hpp"
#include "db/migrate.hpp"
#include "db/schema.hpp"

namespace brivanta::app {

// The section that system.db-type selects: "pgsql", "sqlite", anything else MySQL.
const config::GeneralDB& selectedSection(const config::Config& cfg);
db::DatabaseOptions databaseOptions(const config::Config& cfg);

// nullptr when the selected section has no db-name; an error when opening fails.
Result<std::shared_ptr<db::Database>> OpenDatabase(const config::Config& cfg);

// Every stored record's table, in creation order.
std::vector<db::TableInfo> RegisteredTables();
// Creates or updates all tables; logs "Migrate table success" or the failure. With `deferred`,
// indexes that large existing tables lack are left there for BuildDeferredIndexes.
Status MigrateTable(db::Database& database, std::vector<db::IndexBuild>* deferred = nullptr);
// Builds them one after the other without blocking writes, each logged with its time; a failed
// one is logged and tried again at the next start.
void BuildDeferredIndexes(db::Database& database, const std::vector<db::IndexBuild>& builds,
                          const std::stop_token& stop);
// The planner's statistics (SQLite), logged; at start and every hour.
Status RefreshStatistics(db::Database& database);

}  // namespace brivanta::app
