#pragma once
// The menu entries the console's pages need, and the role that grants all of them.
#include <string>

#include "core/result.hpp"
#include "db/executor.hpp"

namespace brivanta::db {
class Database;
}

namespace brivanta::administration {

// The code of the role that grants every console entry.
inline constexpr const char* kConsoleAdminRole = "admin";

// Creates the entries and the role that are missing (found by their codes) and grants the
// role every entry it lacks; entries an administrator changed keep their changes. Returns the
// role's id. Safe to run any number of times.
Result<std::string> seedConsoleMenus(db::Database& database);

}  // namespace brivanta::administration
