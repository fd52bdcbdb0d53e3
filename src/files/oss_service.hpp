#pragma once
// File records: uploads de-duplicated by content, deletes, the list and the detail.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/storage/upload.hpp"
#include "core/result.hpp"
#include "files/oss.hpp"
#include "files/oss_requests.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::files {

class OssService {
public:
    struct FileList {
        std::vector<Oss> list;
        int64_t total = 0;
    };
    // The object store for one operation; asked anew each time, so that a change of
    // system.oss-type takes effect at the next upload. A null store: none is configured.
    using StoreChoice = std::function<Result<std::shared_ptr<upload::Oss>>()>;

    explicit OssService(db::Database& database, StoreChoice store = upload::OssInstance);

    // Stores `content` unless a live record already holds the same content (by MD5), in which
    // case that record (lowest id) is the answer and nothing is written. The content is read
    // in place: it must stay valid until the call returns.
    Result<Oss> Upload(const std::string& fileName, std::string_view content) const;
    // Removes each record's object in the order given, stopping at the first failure; then
    // soft-deletes all the records at once.
    Status DeleteFileByIds(const std::vector<std::string>& ids) const;
    Result<Oss> GetById(const std::string& id) const;
    Result<FileList> GetFileList(const GetOssFileList& info) const;

private:
    // The store, or an error naming the setting when none is configured.
    Result<std::shared_ptr<upload::Oss>> requireStore() const;

    db::Database& database_;
    StoreChoice store_;
};

}  // namespace brivanta::files
