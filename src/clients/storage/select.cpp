/*
 * Picks the storage back end named by the ossType setting and derives the file-name part of object
 * keys. OssInstance hands out the shared Minio or a new TencentCOS; another type gives a null
 * pointer in a successful Result, so callers must test both. Uploads to either back end use
 * objectLeaf.
 */
#include <algorithm>
#include <iostream>

#include "clients/storage/minio.hpp"
#include "clients/storage/tencent_cos.hpp"
#include "clients/storage/upload.hpp"
#include "core/current_config.hpp"
#include "core/utils.hpp"

namespace brivanta::upload {

std::string objectLeaf(const std::string& fileName) {
    // Extension: from the last '.' of the last path segment, dot included.
    std::string ext;
    // "a.b/rose" stops at the '/' with no extension, and "x.tar.gz" yields only ".gz".
    for (size_t i = fileName.size(); i-- > 0 && fileName[i] != '/';) {
        if (fileName[i] == '.') {
            ext = fileName.substr(i);
            break;
        }
    }
    const std::string base = fileName.substr(0, fileName.size() - ext.size());
    // The length counts the dot, so one to ten ASCII letters or digits pass. The | 0x20 folds case
    // for the test only: ".JPG" stays as written.
    const bool safe = ext.size() >= 2 && ext.size() <= 11 &&
                      std::all_of(ext.begin() + 1, ext.end(), [](unsigned char c) {
                          return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
                      });
    return core::MD5V(base) + (safe ? ext : "");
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
