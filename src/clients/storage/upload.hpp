#pragma once
// Storage back ends for uploaded files (MinIO, Tencent COS) and the choice between them.
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivanta::upload {

// The key's last piece for a file name: the MD5 of the name without its extension, then the
// extension (dot included) only when it is 1 to 10 ASCII letters and digits. Nothing the client
// chose reaches a key or a URL unescaped.
std::string objectLeaf(const std::string& fileName);

struct Uploaded {
    std::string url, key;
};

// A storage back end.
class Oss {
public:
    virtual ~Oss() = default;
    // Removes the object that UploadFile stored under `key`.
    virtual Status DeleteFile(const std::string& key) = 0;
    // Stores `content` (read in place, never copied) as an object named after `fileName`;
    // answers its public URL and its key.
    virtual Result<Uploaded> UploadFile(const std::string& fileName, std::string_view content) = 0;
};

// The back end chosen by system.oss-type, read at every call: "minio" and "tencent-cos" give
// theirs; "local" (printed on standard output) and anything else give none (a null pointer).
// An error when the MinIO client cannot be set up.
Result<std::shared_ptr<Oss>> OssInstance();

}  // namespace brivanta::upload
