#pragma once
// The process-wide database handle; absent when no database is configured.
#include <memory>

#include "core/result.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::global {

std::shared_ptr<db::Database> db();
void setDb(std::shared_ptr<db::Database> handle);
// The handle, or the error that every operation needing the database reports without one.
Result<std::shared_ptr<db::Database>> requireDb();

}  // namespace brivanta::global
