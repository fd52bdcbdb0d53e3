#pragma once
// Storage back ends for uploaded files (MinIO, Tencent COS) and the choice between them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "global/result.hpp"

namespace brivanta::upload {

// Reads an opened file part from start to end.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Fills up to `size` bytes; 0 at the end.
    virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

// One uploaded multipart file part. It may be opened any number of times; each opening
// reads the content from its start.
class FilePart {
public:
    virtual ~FilePart() = default;
    virtual const std::string& fileName() const = 0;
    virtual int64_t size() const = 0;
    virtual Result<std::unique_ptr<FileReader>> open() const = 0;
};

// A part whose content the HTTP layer already holds in memory.
class MemoryFilePart : public FilePart {
public:
    MemoryFilePart(std::string fileName, std::string content)
        : fileName_(std::move(fileName)), content_(std::move(content)) {}
    const std::string& fileName() const override { return fileName_; }
    int64_t size() const override { return static_cast<int64_t>(content_.size()); }
    Result<std::unique_ptr<FileReader>> open() const override;

private:
    std::string fileName_, content_;
};

// Reads what is left of an opened part into memory.
Result<std::string> readToEnd(FileReader& reader);

struct Uploaded {
    std::string url, key;
};

// A storage back end.
class Oss {
public:
    virtual ~Oss() = default;
    // Removes the object that UploadFile stored under `key`.
    virtual Status DeleteFile(const std::string& key) = 0;
    // Stores the part's content; answers its public URL and its key.
    virtual Result<Uploaded> UploadFile(const FilePart& file) = 0;
};

// The back end chosen by system.oss-type, read at every call: "minio" and "tencent-cos" give
// theirs; "local" (printed on standard output) and anything else give none (a null pointer).
// An error when the MinIO client cannot be set up.
Result<std::shared_ptr<Oss>> OssInstance();

}  // namespace brivanta::upload
