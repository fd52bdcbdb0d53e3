#pragma once
// Opening the configured database and creating its tables.
#include <memory>

#include "core/config.hpp"
#include "db/database.hpp"
#include "db/schema.hpp"

namespace brivanta::app {

// The section that system.db-type selects: "pgsql", "sqlite", anything else MySQL.
const config::GeneralDB& selectedSection(const config::Config& cfg);
db::DatabaseOptions databaseOptions(const config::Config& cfg);

// nullptr when the selected section has no db-name; an error when opening fails.
Result<std::shared_ptr<db::Database>> OpenDatabase(const config::Config& cfg);

// Every stored record's table, in creation order.
std::vector<db::TableInfo> RegisteredTables();
// Creates or updates all tables; logs "Migrate table success" or the failure.
Status MigrateTable(db::Database& database);

}  // namespace brivanta::app
