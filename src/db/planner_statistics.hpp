#pragma once
// What the query planner knows of the data. PostgreSQL and MySQL gather it themselves as tables
// change; SQLite plans without it until ANALYZE runs, and then reads a table through whichever
// index it meets first, the soft-delete index that every live row matches included.
#include "db/database.hpp"

namespace brivanta::db {

// SQLite: samples each index (a bounded number of rows, see the session set-up) and stores what
// it found for the planner; it takes milliseconds at any size. The other engines: nothing.
Status refreshPlannerStatistics(Database& db);

}  // namespace brivanta::db
