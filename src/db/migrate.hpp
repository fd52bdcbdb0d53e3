#pragma once
// Creating tables from record declarations, and bringing existing ones up to date: missing
// columns and indexes are added; nothing is ever dropped.
#include <string>
#include <vector>

#include "db/executor.hpp"
#include "db/schema.hpp"

namespace brivanta::db {

// In the given order, each table followed by its join tables. mysqlEngine: the ENGINE= option.
Status migrate(Executor& ex, const std::vector<TableInfo>& tables, const std::string& mysqlEngine);

// The column definition as CREATE TABLE would write it (exposed for tests).
std::string columnDefinition(Engine engine, const ColumnInfo& c, bool adding);

}  // namespace brivanta::db
