#include "files/oss_service.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "files/upload_claim.hpp"

namespace brivanta::files {
namespace {

// Within the process, uploads of one content queue here, so that only one of them polls the
// database for the claim of another process (upload_claim.hpp).
class ContentLocks {
public:
    class Guard {
    public:
        Guard(ContentLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) { owner_.lock(key_); }
        ~Guard() { owner_.unlock(key_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ContentLocks& owner_;
        std::string key_;
    };

private:
    void lock(const std::string& key) {
        std::unique_lock l(mutex_);
        auto& entry = held_[key];
        ++entry.waiters;
        freed_.wait(l, [&] { return !entry.busy; });
        entry.busy = true;
        --entry.waiters;
    }
    void unlock(const std::string& key) {
        std::lock_guard l(mutex_);
        auto it = held_.find(key);
        it->second.busy = false;
        if (it->second.waiters == 0) held_.erase(it);
        freed_.notify_all();
    }

    struct Entry {
        bool busy = false;
        int waiters = 0;
    };
    std::mutex mutex_;
    std::condition_variable freed_;
    std::unordered_map<std::string, Entry> held_;  // only contents being uploaded now
};

ContentLocks& contentLocks() {
    static ContentLocks locks;
    return locks;
}

// Valid UTF-8 without NUL bytes, counted in characters; npos when invalid.
size_t utf8Characters(std::string_view s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (c == 0 || n == 0 || i + n > s.size()) return std::string_view::npos;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return std::string_view::npos;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string_view::npos;
        i += n;
    }
    return count;
}

// The size of a text column declared without one (VARCHAR(191) on PostgreSQL and MySQL); SQLite
// is held to the same.
constexpr size_t kDefaultTextSize = 191;

// What every engine refuses in the record's text columns: more characters than the column
// holds, NUL bytes and invalid UTF-8. Judged before anything is stored.
Status storable(const Oss& record) {
    for (const auto& column : Oss::schema().table().columns) {
        if (column.type != db::ColumnType::Text) continue;
        const std::string* text = column.name == "name" ? &record.Name
                                  : column.name == "url" ? &record.Url
                                  : column.name == "tag" ? &record.Tag
                                  : column.name == "key" ? &record.Key
                                  : column.name == "suffix" ? &record.Suffix
                                  : column.name == "md5" ? &record.MD5 : nullptr;
        if (!text) continue;
        const size_t limit = column.size > 0 ? size_t(column.size) : kDefaultTextSize;
        const size_t length = utf8Characters(*text);
        if (length == std::string_view::npos)
            return makeError("file record column " + column.name + ": not valid UTF-8 text");
        if (length > limit)
            return makeError("file record column " + column.name + ": longer than " + std::to_string(limit) +
                             " characters");
    }
    return {};
}

// The record of a new content, before its object is stored.
Oss newRecord(const std::string& fileName, const std::string& md5) {
    Oss record;
    record.Name = fileName;
    const size_t dot = fileName.rfind('.');
    record.Suffix = record.Tag = fileName.substr(dot == std::string::npos ? 0 : dot + 1);
    record.MD5 = md5;
    return record;
}

// Removes an object that no record names (a lost race or a refused insert).
void discardObject(upload::Oss& backEnd, const std::string& key) {
    if (auto st = backEnd.DeleteFile(key); !st)
        log::error("删除文件失败!", {log::err(st.error()), log::field("key", key)});
}

// A holder of the upload claim may spend the object store's whole put limit: a waiter waits as
// long.
constexpr std::chrono::seconds kUploadLockWait{660};

// The live record holding the content, or none. Found again by a new upload, it has its grace
// restarted: the uploader may be about to attach it.
Result<std::optional<Oss>> liveRecord(db::Database& db, const std::string& md5) {
    auto existing = db::Query<Oss>(db).where("md5 = ?", md5).first();
    if (!existing) {
        if (existing.error().notFound()) return std::optional<Oss>();
        return existing.error();
    }
    (void)db::Query<Oss>(db).where("id = ?", existing->Id).updateColumns({{"updated_at", db::now()}});
    return std::optional<Oss>(std::move(*existing));
}

}  // namespace

OssService::OssService(db::Database& database, StoreChoice store) : database_(database), store_(std::move(store)) {}

Result<std::shared_ptr<upload::Oss>> OssService::requireStore() const {
    auto store = store_();
    if (!store) return store.error();
    if (!*store)
        return makeError("no file storage back end for system.oss-type \"" + core::config()->system.ossType + "\"",
                         ErrorKind::Unavailable);
    return store;
}

Result<Oss> OssService::Upload(const std::string& fileName, std::string_view content) const {
    // The digest reads the request body in place, as the store's put does: no step copies it.
    const std::string md5 = core::MD5V(content);
    db::Database& db = database_;

    ContentLocks::Guard guard(contentLocks(), md5);
    if (auto existing = liveRecord(db, md5); !existing) return existing.error();
    else if (*existing) return std::move(**existing);

    Oss record = newRecord(fileName, md5);
    if (auto st = storable(record); !st) return st.error();
    auto backEnd = requireStore();
    if (!backEnd) return backEnd.error();

    // Another process may be storing the same content: the claim waits for it, and its record
    // is then the answer. No database session is held while the object store is called.
    auto claim = UploadClaim::take(db, md5, kUploadLockWait);
    if (!claim) return claim.error();
    if (auto existing = liveRecord(db, md5); !existing) return existing.error();
    else if (*existing) return std::move(**existing);

    auto put = (*backEnd)->UploadFile(fileName, content);
    if (!put) return put.error();
    record.Url = put->url;
    record.Key = put->key;
    // The record is written under the content's lock, in a short step of its own: a claim taken
    // over from a holder that was only slow still leaves one record, and the other object goes.
    Oss out;
    auto st = db::lockedTransaction(db, "oss-upload:" + md5, [&](db::Executor& tx) -> Status {
        auto again = db::Query<Oss>(tx).where("md5 = ?", md5).first();
        if (again) {
            out = std::move(*again);
            return {};
        }
        if (!again.error().notFound()) return again.error();
        if (auto s = storable(record); !s) return s;
        if (auto s = db::create(tx, record); !s) return s;
        out = record;
        return {};
    });
    if (!st || out.Key != put->key) discardObject(**backEnd, put->key);
    if (!st) return st.error();
    return out;
}

Status OssService::DeleteFileByIds(const std::vector<std::string>& ids) const {
    db::Database& db = database_;
    if (!ids.empty()) {
        auto backEnd = requireStore();
        if (!backEnd) return backEnd.error();
        for (const auto& id : ids) {
            auto record = db::Query<Oss>(db).where("id = ?", id).first();
            if (!record) return record.error();
            if (auto st = (*backEnd)->DeleteFile(record->Key); !st) {
                log::error("删除文件失败!", {log::err(st.error())});
                return st;
            }
        }
    }
    auto removed = db::Query<Oss>(db).where("id IN ?", ids).remove();
    if (!removed) return removed.error();
    return {};
}

Result<Oss> OssService::GetById(const std::string& id) const {
    return db::Query<Oss>(database_).where("id = ?", id).first();
}

Result<OssService::FileList> OssService::GetFileList(const GetOssFileList& info) const {
    db::Database& db = database_;
    auto query = [&] {
        db::Query<Oss> q(db);
        if (!info.Name.empty()) q.whereContains("name", info.Name);
        return q;
    };
    auto total = query().recentCount();
    if (!total) return total.error();
    auto list = query().page(info).order("created_at desc").find();
    if (!list) return list.error();
    return FileList{std::move(*list), *total};
}

}  // namespace brivanta::files
