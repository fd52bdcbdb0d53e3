#pragma once
// Whole-file copies of a SQLite database through SQLite's online backup API: the copy is one
// consistent moment of the source, taken while the server keeps reading and writing it (WAL
// lets writers go on while the copy holds its read snapshot).
#include <string>

#include "core/result.hpp"

namespace brivanta::db {

// Copies the database file `from` into `to` (replaced only once the copy is whole and passes
// SQLite's quick check). The copy is a single file, without a write-ahead log beside it.
Status backupSqlite(const std::string& from, const std::string& to);

// Puts the copy `from` back as the database file `to`, after checking it. Whoever else has
// `to` open sees the restored content at its next transaction: stop the server first.
Status restoreSqlite(const std::string& from, const std::string& to);

}  // namespace brivanta::db
