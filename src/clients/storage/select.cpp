#include <algorithm>
#include <cstring>
#include <iostream>

#include "clients/storage/minio.hpp"
#include "clients/storage/tencent_cos.hpp"
#include "clients/storage/upload.hpp"
#include "core/current_config.hpp"
#include "core/utils.hpp"

namespace brivanta::upload {
namespace {

class MemoryReader : public FileReader {
public:
    explicit MemoryReader(std::string_view content) : content_(content) {}
    Result<size_t> read(char* buffer, size_t size) override {
        size_t n = std::min(size, content_.size() - offset_);
        std::memcpy(buffer, content_.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    std::string_view content_;
    size_t offset_ = 0;
};

}  // namespace

Result<std::unique_ptr<FileReader>> MemoryFilePart::open() const {
    return std::unique_ptr<FileReader>(std::make_unique<MemoryReader>(content_));
}

Result<std::string> readToEnd(FileReader& reader) {
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        auto n = reader.read(buffer, sizeof buffer);
        if (!n) return n.error();
        if (*n == 0) return out;
        out.append(buffer, *n);
    }
}

Result<std::string_view> partContent(const FilePart& file, std::string& buffer, ContentFailure fail) {
    if (auto view = file.inMemory()) return *view;
    auto reader = file.open();
    if (!reader) return fail(ContentStage::Open, reader.error());
    auto read = readToEnd(**reader);
    if (!read) return fail(ContentStage::Read, read.error());
    buffer = std::move(*read);
    return std::string_view(buffer);
}

std::string objectLeaf(const std::string& fileName) {
    // Extension: from the last '.' of the last path segment, dot included.
    std::string ext;
    for (size_t i = fileName.size(); i-- > 0 && fileName[i] != '/';) {
        if (fileName[i] == '.') {
            ext = fileName.substr(i);
            break;
        }
    }
    const std::string base = fileName.substr(0, fileName.size() - ext.size());
    const bool safe = ext.size() >= 2 && ext.size() <= 11 &&
                      std::all_of(ext.begin() + 1, ext.end(), [](unsigned char c) {
                          return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
                      });
    return utils::MD5V(base) + (safe ? ext : "");
}

Result<std::shared_ptr<Oss>> OssInstance() {
    const std::string type = core::config()->system.ossType;
    if (type == "minio") {
        auto minio = GetMinio();
        if (!minio) return minio.error();
        return std::shared_ptr<Oss>(*minio);
    }
    if (type == "tencent-cos") return std::shared_ptr<Oss>(std::make_shared<TencentCOS>());
    if (type == "local") std::cout << "local" << std::endl;
    return std::shared_ptr<Oss>();
}

}  // namespace brivanta::upload
