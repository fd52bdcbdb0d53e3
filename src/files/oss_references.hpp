#pragma once
// Which file records are still shown somewhere, and the removal of those nothing shows. Identical
// uploads share one Oss record, so a picture removed from one record may still be an avatar, a
// badge icon or a picture of a post, an entry or another plant, or an upload whose uploader has
// not attached it yet: a record that nothing uses is kept for system.unused-file-grace after its
// last upload, and a periodic sweep removes it later.
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/schema.hpp"
#include "files/oss.hpp"

namespace brivanta::db { class Database; class Executor; }

namespace brivanta::files {

// The grace setting, read at each use; an unreadable text falls back to 24 hours (logged).
std::chrono::microseconds UnusedFileGrace();

// Which file records the stored records still use, over every table the server declares.
class FileReferences {
public:
    // Every registered table, in any order: the columns and picture join tables that name a
    // file record are found from their declarations.
    explicit FileReferences(std::vector<db::TableInfo> tables);

    // Of `ossIds`, those that a live record of any registered table still refers to, through an
    // id column or a picture join table. One statement.
    Result<std::set<std::string>> InUse(db::Executor& ex, const std::vector<std::string>& ossIds) const;

    // Permanently deletes the file records among `ossIds` that nothing uses any more and that
    // were last uploaded longer than the grace ago (the stored objects stay). Returns the number
    // deleted.
    Result<int64_t> DeleteUnused(db::Executor& ex, const std::vector<std::string>& ossIds) const;

    // The same over every live file record: what a younger delete spared. Safe to run from
    // several instances at once. Returns the number deleted.
    Result<int64_t> SweepUnused(db::Executor& ex) const;

    // One SweepUnused on `database`, its outcome logged: the periodic background task.
    void SweepUnusedFiles(db::Database& database) const;

private:
    Result<int64_t> deleteUnused(db::Executor& ex, const std::vector<std::string>& ossIds, db::Time cutoff) const;

    std::vector<db::TableInfo> tables_;
};

// The file records among `ids` to attach to a record (`attachingTo` names its kind for the
// log); unknown ids are left out and logged.
Result<std::vector<Oss>> FilesToAttach(db::Executor& ex, const std::vector<std::string>& ids,
                                              std::string_view attachingTo);

}  // namespace brivanta::files
