/*
 * Stores each uploaded content once and keeps a database record for it. Upload hashes the file,
 * takes a lock for that hash, and then either returns the record already present or sends the file
 * to the back end and inserts a new one. DeleteFileByIds works in the other direction, stored
 * objects first and records last. The methods fetch the database through global::requireDb on each
 * call and pass its error on.
 */
#include "service/system/oss_service.hpp"

#include <openssl/evp.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "core/logger.hpp"
#include "db/database.hpp"
#include "global/db.hpp"
#include "global/global.hpp"

namespace brivanta::service {
namespace {

// Lookup, store and insert of one content are not atomic in the database (md5 is not
// unique), so uploads of the same content are serialised here: two at once give one object
// and one record.
class ContentLocks {
public:
    // Holds the lock for one content from construction to destruction, so every return path of
    // Upload releases it. A copy would unlock twice, hence the deleted copy operations.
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
        // The reference stays valid through the wait: unordered_map keeps elements in place when
        // it rehashes, and unlock does not erase an entry that has waiters.
        auto& entry = held_[key];
        // Counted before the wait, because the wait releases mutex_ and lets the holder's unlock
        // run.
        ++entry.waiters;
        freed_.wait(l, [&] { return !entry.busy; });
        entry.busy = true;
        --entry.waiters;
    }
    void unlock(const std::string& key) {
        std::lock_guard l(mutex_);
        auto it = held_.find(key);
        it->second.busy = false;
        // If B waits while A uploads, A's unlock sees one waiter and keeps the entry; B's own
        // unlock later sees none and removes it.
        if (it->second.waiters == 0) held_.erase(it);
        // One condition variable serves all keys, so waking a single thread might pick one that
        // waits for another content.
        freed_.notify_all();
    }

    struct Entry {
        bool busy = false;
        int waiters = 0;
    };
    // Held just for the bookkeeping and not during an upload, so different contents do not wait
    // for each other.
    std::mutex mutex_;
    std::condition_variable freed_;
    std::unordered_map<std::string, Entry> held_;  // only contents being uploaded now
};

ContentLocks& contentLocks() {
    static ContentLocks locks;
    return locks;
}

// The back end for an operation that cannot do without one.
Result<std::shared_ptr<upload::Oss>> requireBackEnd() {
    auto backEnd = upload::OssInstance();
    if (!backEnd) return backEnd.error();
    // A successful lookup can still carry a null pointer; turning that into an error lets callers
    // use the back end without a check of their own.
    if (!*backEnd)
        return makeError("no file storage back end for system.oss-type \"" + global::config()->system.ossType + "\"");
    return backEnd;
}

Result<std::string> contentMd5(const upload::FilePart& file) {
    auto reader = file.open();
    if (!reader) return reader.error();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    char buffer[64 * 1024];
    for (;;) {
        // Reading in pieces of 64 KiB keeps memory use independent of the file size; a read of 0
        // bytes marks the end.
        auto n = (*reader)->read(buffer, sizeof buffer);
        if (!n) {
            // The context is a raw pointer, so this early return has to free it as well.
            EVP_MD_CTX_free(ctx);
            return n.error();
        }
        if (*n == 0) break;
        EVP_DigestUpdate(ctx, buffer, *n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, and leading zeros are kept: byte 0x0A becomes "0a", and the 16 bytes of
        // an MD5 become 32 characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

Result<model::Oss> OssService::Upload(const upload::FilePart& file) {
    auto md5 = contentMd5(file);
    if (!md5) return md5.error();
    auto database = global::requireDb();
    if (!database) return database.error();
    db::Database& db = **database;

    ContentLocks::Guard guard(contentLocks(), *md5);
    auto existing = db::Query<model::Oss>(db).where("md5 = ?", *md5).first();
    // Known content needs no back end, and the caller gets the stored record with the name of its
    // first upload.
    if (existing) return existing;
    // Only "not found" may lead on to storing; after any other error it is unknown whether the
    // content exists.
    if (existing.error().message != db::kRecordNotFound) return existing.error();

    auto backEnd = requireBackEnd();
    if (!backEnd) return backEnd.error();
    auto stored = (*backEnd)->UploadFile(file);
    if (!stored) return stored.error();

    const std::string& name = file.fileName();
    model::Oss record;
    record.Name = name;
    record.Url = stored->url;
    record.Key = stored->key;
    // The text after the last dot: "a.tar.gz" gives "gz", and a name without a dot is taken whole.
    record.Suffix = record.Tag = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    record.MD5 = *md5;
    if (auto st = db::create(db, record); !st) return st.error();
    return record;
}

Status OssService::DeleteFileByIds(const std::vector<std::string>& ids) {
    auto database = global::requireDb();
    if (!database) return database.error();
    db::Database& db = **database;
    if (!ids.empty()) {
        auto backEnd = requireBackEnd();
        if (!backEnd) return backEnd.error();
        for (const auto& id : ids) {
            // The record holds the key of the stored object, so it has to be read before the
            // records are removed below.
            auto record = db::Query<model::Oss>(db).where("id = ?", id).first();
            if (!record) return record.error();
            if (auto st = (*backEnd)->DeleteFile(record->Key); !st) {
                log::error("删除文件失败!", {log::err(st.error())});
                return st;
            }
        }
    }
    auto removed = db::Query<model::Oss>(db).where("id IN ?", ids).remove();
    if (!removed) return removed.error();
    return {};
}

Result<model::Oss> OssService::GetById(const std::string& id) {
    auto database = global::requireDb();
    if (!database) return database.error();
    return db::Query<model::Oss>(**database).where("id = ?", id).first();
}

Result<OssService::FileList> OssService::GetFileList(const request::GetOssFileList& info) {
    auto database = global::requireDb();
    if (!database) return database.error();
    db::Database& db = **database;
    // Builds a fresh query for each use, so the count and the page share one filter but not the
    // paging.
    auto query = [&] {
        db::Query<model::Oss> q(db);
        if (!info.Name.empty()) q.where("name LIKE ?", "%" + info.Name + "%");
        return q;
    };
    // Counts all matches, not just the page: 45 matches at 10 per page give a list of 10 and a
    // total of 45.
    auto total = query().count();
    if (!total) return total.error();
    auto list = query().page(info).order("created_at desc").find();
    if (!list) return list.error();
    return FileList{std::move(*list), *total};
}

}  // namespace brivanta::service
