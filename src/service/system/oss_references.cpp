/*
 * Finds file records that nothing refers to and deletes them, either among given ids or in a
 * periodic sweep of the table. Both ways meet in deleteUnused, which asks OssIdsInUse for
 * references and spares records younger than the grace period. UnusedFileSweeper runs the sweep on
 * a thread of its own and shares a State with it. FilesToAttach stands apart: it loads the records
 * for a list of ids and logs those it can't find.
 */
#include "service/system/oss_references.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/references.hpp"
#include "global/db.hpp"
#include "global/global.hpp"
#include "initialize/gorm.hpp"
#include "utils/timer/duration.hpp"

namespace brivanta::service {

namespace {

constexpr std::chrono::hours kDefaultGrace{24};
// Bounds the id list of one round, and a batch below this size tells the sweep that it was the
// last.
constexpr int64_t kSweepBatch = 500;

// Records last uploaded before this may go once nothing uses them.
db::Time graceCutoff() { return db::now() - UnusedFileGrace(); }

Result<int64_t> deleteUnused(db::Executor& ex, const std::vector<std::string>& ossIds, db::Time cutoff) {
    if (ossIds.empty()) return int64_t(0);
    auto used = OssIdsInUse(ex, ossIds);
    // A failed lookup must end here; read as "no references", it would delete files still in use.
    if (!used) return used.error();
    std::vector<std::string> unused;
    // The set drops repeated ids: from a, b, b with b in use, only a is left to delete.
    for (const auto& id : std::set<std::string>(ossIds.begin(), ossIds.end()))
        if (!used->count(id)) unused.push_back(id);
    if (unused.empty()) return int64_t(0);
    // The age is judged again in the delete itself: an upload of the same content in between
    // renews the record.
    return db::Query<model::Oss>(ex).unscoped().where("id IN ? AND updated_at < ?", unused, cutoff).remove();
}

}  // namespace

// A table that refers to files has to be among the registered ones, or its references do not
// protect them.
Result<std::set<std::string>> OssIdsInUse(db::Executor& ex, const std::vector<std::string>& ossIds) {
    // Derived from the declarations on every call: table names follow the prefix in force.
    return db::referencedIds(ex, db::referencesTo<model::Oss>(initialize::RegisteredTables()), ossIds);
}

std::chrono::microseconds UnusedFileGrace() {
    const std::string text = global::config()->system.unusedFileGrace;
    auto grace = timer::ParseDuration(text);
    // Zero is accepted and puts the cutoff at the present moment. A negative value would put it in
    // the future and expose fresh uploads, so it falls back to the default.
    if (!grace || grace->count() < 0) {
        log::warn("system.unused-file-grace is not a duration; 24h is used",
                  {log::field("value", text)});
        return kDefaultGrace;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(*grace);
}

// The grace period holds here too: an unused record that is younger than it stays.
Result<int64_t> DeleteUnusedOss(db::Executor& ex, const std::vector<std::string>& ossIds) {
    return deleteUnused(ex, ossIds, graceCutoff());
}

Result<int64_t> SweepUnusedOss(db::Executor& ex) {
    // Taken once, so that all batches are judged against the same moment.
    const db::Time cutoff = graceCutoff();
    int64_t removed = 0;
    std::string after;  // id cursor: rows kept because they are used are not read twice
    for (;;) {
        auto batch = db::Query<model::Oss>(ex)
                         .where("updated_at < ? AND id > ?", cutoff, after)
                         .order(model::Oss::schema().tableName() + ".id")
                         .limit(kSweepBatch)
                         .find();
        if (!batch) return batch.error();
        if (batch->empty()) return removed;
        std::vector<std::string> ids;
        for (const auto& r : *batch) ids.push_back(r.Id);
        // The batch is sorted by id, so its last id is the point from which the next read goes on.
        after = ids.back();
        auto n = deleteUnused(ex, ids, cutoff);
        if (!n) return n.error();
        removed += *n;
        // With 1200 old records the batches are 500, 500 and 200, and the third ends the sweep.
        // With exactly 1000 a further read comes back empty and ends it above.
        if (int64_t(batch->size()) < kSweepBatch) return removed;
    }
}

Result<std::vector<model::Oss>> FilesToAttach(db::Executor& ex, const std::vector<std::string>& ids) {
    if (ids.empty()) return std::vector<model::Oss>{};
    // A repeated id still gives one record, and the result does not follow the order of ids.
    auto files = db::Query<model::Oss>(ex).where("id IN ?", ids).find();
    if (!files) return files.error();
    // Starts with every requested id and loses those found: asking for a, b and c and finding a
    // and c leaves b.
    std::set<std::string> missing(ids.begin(), ids.end());
    for (const auto& f : *files) missing.erase(f.Id);
    if (!missing.empty()) {
        std::string list;
        for (const auto& id : missing) list += (list.empty() ? "" : ",") + id;
        // The answer stays a success; the log tells why a picture is not shown.
        log::warn("attach names file records that do not exist", {log::field("ossIds", list)});
    }
    return files;
}

// Owned jointly by the sweeper and its thread's lambda, so it lives as long as either needs it.
// The mutex guards stopping.
struct UnusedFileSweeper::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

UnusedFileSweeper::UnusedFileSweeper(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<UnusedFileSweeper> UnusedFileSweeper::start(std::chrono::milliseconds interval) {
    auto state = std::make_shared<State>();
    state->thread = std::thread([state, interval] {
        std::unique_lock lock(state->mutex);
        // wait_for returns the predicate's value: false after a full interval, which starts a
        // sweep, and true once stopping is set, which ends the loop. The first sweep therefore
        // comes one interval after the start.
        while (!state->wake.wait_for(lock, interval, [&] { return state->stopping; })) {
            // Released during the sweep so that stop can set its flag meanwhile; its join then
            // waits for the sweep to finish.
            lock.unlock();
            // An exception leaving the thread's function would terminate the process, so it is
            // logged and the next round goes ahead.
            try {
                if (auto database = global::db()) {
                    auto n = SweepUnusedOss(*database);
                    if (!n) log::error("unused file sweep failed", {log::err(n.error())});
                    else if (*n > 0) log::info("unused file records removed", {log::field("count", *n)});
                }
            } catch (const std::exception& e) {
                log::error("unused file sweep failed", {log::field("error", std::string(e.what()))});
            }
            lock.lock();
        }
    });
    return std::unique_ptr<UnusedFileSweeper>(new UnusedFileSweeper(std::move(state)));
}

void UnusedFileSweeper::stop() {
    if (!state_) return;
    {
        // Setting the flag under the mutex keeps it from slipping in between the thread's check
        // and its wait, where the wake-up would be lost.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // After the first join the thread is no longer joinable, so the destructor may follow an
    // explicit stop.
    if (state_->thread.joinable()) state_->thread.join();
}

UnusedFileSweeper::~UnusedFileSweeper() { stop(); }

}  // namespace brivanta::service
