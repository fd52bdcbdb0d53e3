#include "files/oss_references.hpp"

#include "core/current_config.hpp"
#include "core/duration.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "db/references.hpp"

namespace brivanta::files {

namespace {

constexpr std::chrono::hours kDefaultGrace{24};
constexpr int64_t kSweepBatch = 500;

// Records last uploaded before this may go once nothing uses them.
db::Time graceCutoff() { return db::now() - UnusedFileGrace(); }

}  // namespace

FileReferences::FileReferences(std::vector<db::TableInfo> tables) : tables_(std::move(tables)) {}

Result<int64_t> FileReferences::deleteUnused(db::Executor& ex, const std::vector<std::string>& ossIds,
                                             db::Time cutoff) const {
    if (ossIds.empty()) return int64_t(0);
    auto used = InUse(ex, ossIds);
    if (!used) return used.error();
    std::vector<std::string> unused;
    for (const auto& id : std::set<std::string>(ossIds.begin(), ossIds.end()))
        if (!used->count(id)) unused.push_back(id);
    if (unused.empty()) return int64_t(0);
    // The age is judged again in the delete itself: an upload of the same content in between
    // renews the record.
    return db::Query<Oss>(ex).unscoped().where("id IN ? AND updated_at < ?", unused, cutoff).remove();
}

Result<std::set<std::string>> FileReferences::InUse(db::Executor& ex, const std::vector<std::string>& ossIds) const {
    // Derived from the declarations on every call: table names follow the prefix in force.
    return db::referencedIds(ex, db::referencesTo<Oss>(tables_), ossIds);
}

std::chrono::microseconds UnusedFileGrace() {
    const std::string text = core::config()->system.unusedFileGrace;
    auto grace = timer::ParseDuration(text);
    if (!grace || grace->count() < 0) {
        log::warn("system.unused-file-grace is not a duration; 24h is used",
                  {log::field("value", text)});
        return kDefaultGrace;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(*grace);
}

Result<int64_t> FileReferences::DeleteUnused(db::Executor& ex, const std::vector<std::string>& ossIds) const {
    return deleteUnused(ex, ossIds, graceCutoff());
}

Result<int64_t> FileReferences::SweepUnused(db::Executor& ex) const {
    const db::Time cutoff = graceCutoff();
    int64_t removed = 0;
    std::string after;  // id cursor: rows kept because they are used are not read twice
    for (;;) {
        auto batch = db::Query<Oss>(ex)
                         .where("updated_at < ? AND id > ?", cutoff, after)
                         .order(Oss::schema().tableName() + ".id")
                         .limit(kSweepBatch)
                         .find();
        if (!batch) return batch.error();
        if (batch->empty()) return removed;
        std::vector<std::string> ids;
        for (const auto& r : *batch) ids.push_back(r.Id);
        after = ids.back();
        auto n = deleteUnused(ex, ids, cutoff);
        if (!n) return n.error();
        removed += *n;
        if (int64_t(batch->size()) < kSweepBatch) return removed;
    }
}

Result<std::vector<Oss>> FilesToAttach(db::Executor& ex, const std::vector<std::string>& ids,
                                              std::string_view attachingTo) {
    if (ids.empty()) return std::vector<Oss>{};
    auto files = db::Query<Oss>(ex).where("id IN ?", ids).find();
    if (!files) return files.error();
    std::set<std::string> known;
    for (const auto& f : *files) known.insert(f.Id);
    std::string missing;
    for (const auto& id : ids)
        if (!known.count(id)) missing += (missing.empty() ? "" : ",") + id;
    // The answer stays a success; the log tells why a picture is not shown (a client that names
    // files which do not exist has lost an upload).
    if (!missing.empty())
        log::warn("attached file records do not exist", {log::field("to", attachingTo), log::field("ossIds", missing)});
    return files;
}

void FileReferences::SweepUnusedFiles(db::Database& database) const {
    auto n = SweepUnused(database);
    if (!n) log::error("unused file sweep failed", {log::err(n.error())});
    else if (*n > 0) log::info("unused file records removed", {log::field("count", *n)});
}

}  // namespace brivanta::files
