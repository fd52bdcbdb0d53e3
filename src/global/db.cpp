/*
 * Keeps the database handle in an atomic shared_ptr, so a handle already fetched stays alive for
 * its reader even when setDb replaces it meanwhile.
 */
#include "global/db.hpp"

#include <atomic>

#include "db/database.hpp"

namespace brivanta::global {

namespace {
std::atomic<std::shared_ptr<db::Database>>& slot() {
    static std::atomic<std::shared_ptr<db::Database>> s;
    return s;
}
}  // namespace

std::shared_ptr<db::Database> db() { return slot().load(); }
void setDb(std::shared_ptr<db::Database> handle) { slot().store(std::move(handle)); }

Result<std::shared_ptr<db::Database>> requireDb() {
    auto handle = db();
    if (!handle) return internalError("database is not configured");
    return handle;
}

}  // namespace brivanta::global
