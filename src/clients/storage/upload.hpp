#pragma once
// Storage back ends for uploaded files (MinIO, Tencent COS) and the choice between them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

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
    // The whole content when it is already in memory: digests and puts then read it in place
    // instead of copying it.
    virtual std::optional<std::string_view> inMemory() const { return std::nullopt; }
};

// A part whose content is in memory: owned, or viewed (the HTTP layer's request body, which
// outlives the upload).
class MemoryFilePart : public FilePart {
public:
    MemoryFilePart(std::string fileName, std::string content)
        : fileName_(std::move(fileName)), owned_(std::move(content)), content_(owned_) {}
    static MemoryFilePart viewing(std::string fileName, std::string_view content) {
        return MemoryFilePart(std::move(fileName), content, 0);
    }
    MemoryFilePart(const MemoryFilePart&) = delete;
    MemoryFilePart& operator=(const MemoryFilePart&) = delete;

    const std::string& fileName() const override { return fileName_; }
    int64_t size() const override { return static_cast<int64_t>(content_.size()); }
    Result<std::unique_ptr<FileReader>> open() const override;
    std::optional<std::string_view> inMemory() const override { return content_; }

private:
    MemoryFilePart(std::string fileName, std::string_view content, int)
        : fileName_(std::move(fileName)), content_(content) {}
    std::string fileName_, owned_;
    std::string_view content_;
};

// Reads what is left of an opened part into memory.
Result<std::string> readToEnd(FileReader& reader);

// Why a part's content could not be had, for the back end's own failure texts.
enum class ContentStage { Open, Read };
using ContentFailure = Error (*)(ContentStage stage, const Error& cause);
// The part's whole content: a view when it is in memory already, otherwise read into `buffer`.
Result<std::string_view> partContent(const FilePart& file, std::string& buffer, ContentFailure fail);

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
    // Stores the part's content; answers its public URL and its key.
    virtual Result<Uploaded> UploadFile(const FilePart& file) = 0;
};

// The back end chosen by system.oss-type, read at every call: "minio" and "tencent-cos" give
// theirs; "local" (printed on standard output) and anything else give none (a null pointer).
// An error when the MinIO client cannot be set up.
Result<std::shared_ptr<Oss>> OssInstance();

}  // namespace brivanta::upload
