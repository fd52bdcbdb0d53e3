#pragma once
// File records: uploads de-duplicated by content, deletes, the list and the detail.
#include <cstdint>
#include <string>
#include <vector>

#include "clients/storage/upload.hpp"
#include "core/result.hpp"
#include "files/oss.hpp"
#include "files/oss_requests.hpp"

namespace brivanta::service {

class OssService {
public:
    struct FileList {
        std::vector<model::Oss> list;
        int64_t total = 0;
    };

    // Stores the part unless a live record already holds the same content (by MD5), in which
    // case that record (lowest id) is the answer and nothing is written.
    Result<model::Oss> Upload(const upload::FilePart& file);
    // Removes each record's object in the order given, stopping at the first failure; then
    // soft-deletes all the records at once.
    Status DeleteFileByIds(const std::vector<std::string>& ids);
    Result<model::Oss> GetById(const std::string& id);
    Result<FileList> GetFileList(const request::GetOssFileList& info);
};

}  // namespace brivanta::service
