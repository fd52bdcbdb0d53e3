#pragma once
// One process-wide observer of the statements that succeed, as the SQL log shows them: the
// tests collect what the routes send and check each statement's plan. Unset, it costs one
// atomic load per statement.
#include <string>

#include "db/executor.hpp"

namespace brivanta::db {

// `shape`: the statement with its marks; `shown`: with its values in place, secrets masked;
// `file`: the source file that sent it.
using StatementObserver = void (*)(Engine engine, const std::string& shape, const std::string& shown,
                                   const char* file);

void observeStatements(StatementObserver observer);
StatementObserver statementObserver();

}  // namespace brivanta::db
