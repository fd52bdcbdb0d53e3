#pragma once
// Creating tables from record declarations, and bringing existing ones up to date: missing
// columns and indexes are added; nothing is ever dropped.
#include <string>
#include <vector>

#include "db/executor.hpp"
#include "db/schema.hpp"

namespace brivanta::db {

// An index that an existing table lacks.
struct IndexBuild {
    std::string table, name;
    std::vector<std::string> columns;
    std::string where;  // partial index (PostgreSQL, SQLite)
    bool unique = false;
};

// In the given order, each table followed by its join tables. mysqlEngine: the ENGINE= option.
// With `deferred`, indexes that existing PostgreSQL or MySQL tables lack are listed there for
// buildIndex instead of built now: a large table would hold start-up, and its writers, for the
// whole build. Without it (and always on SQLite) every index is built before this returns.
Status migrate(Executor& ex, const std::vector<TableInfo>& tables, const std::string& mysqlEngine,
               std::vector<IndexBuild>* deferred = nullptr);

// Builds the index while the table stays open to writes: CREATE INDEX CONCURRENTLY on
// PostgreSQL, an in-place build without a lock on MySQL (SQLite: an ordinary build).
Status buildIndex(Executor& ex, const IndexBuild& build);

// The column definition as CREATE TABLE would write it (exposed for tests).
std::string columnDefinition(Engine engine, const ColumnInfo& c, bool adding);

}  // namespace brivanta::db
