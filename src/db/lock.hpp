#pragma once
// Named locks that hold across every process sharing the database.
#include <chrono>
#include <functional>
#include <string>

#include "db/database.hpp"

namespace brivanta::db {

// Runs fn in one transaction that holds the lock `name` from its start until it has ended, so
// that a second holder sees what the first committed. PostgreSQL: a transaction-scoped advisory
// lock; MySQL/MariaDB: GET_LOCK (a session lock, released after the commit); SQLite: the write
// lock that every transaction takes at BEGIN IMMEDIATE already. A lock not obtained within
// `wait` fails the call (PostgreSQL waits for as long as the holder's transaction lasts).
Status lockedTransaction(Database& database, const std::string& name, const std::function<Status(Executor&)>& fn,
                         std::chrono::seconds wait = std::chrono::seconds(30));

// lockedTransaction behind a process-wide mutex picked by the name, taken before a session is
// leased: simultaneous holders within one process queue there instead of each holding a session
// while it waits for the database lock.
Status exclusiveTransaction(Database& database, const std::string& name, const std::function<Status(Executor&)>& fn,
                            std::chrono::seconds wait = std::chrono::seconds(30));

}  // namespace brivanta::db
