/*
 * Keeps the process-wide observer as one atomic function pointer, null until set, stored with
 * release and loaded with acquire.
 */
#include "db/statement_observer.hpp"

#include <atomic>

namespace brivanta::db {

namespace {
std::atomic<StatementObserver> observer{nullptr};
}

void observeStatements(StatementObserver o) { observer.store(o, std::memory_order_release); }
StatementObserver statementObserver() { return observer.load(std::memory_order_acquire); }

}  // namespace brivanta::db
