#include "db/planner_statistics.hpp"

namespace brivanta::db {

Status refreshPlannerStatistics(Database& db) {
    if (db.engine() != Engine::Sqlite) return {};
    // As a transaction it queues with the other writers instead of waiting on the file lock.
    return db.transaction([](Executor& tx) -> Status {
        auto r = tx.exec("ANALYZE", {});
        if (!r) return r.error();
        return {};
    });
}

}  // namespace brivanta::db
