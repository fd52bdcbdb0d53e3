#pragma once
// One upload of a content at a time across every process sharing the database, without holding
// a database session while the object store is called: the uploader's claim is a row whose
// digest is unique, written, kept fresh and removed in statements of their own.
#include <chrono>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "db/record.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::files {

struct UploadClaimRecord : BaseModel {
    std::string MD5;  // of the content being uploaded

    static const db::Schema<UploadClaimRecord>& schema() {
        static const auto s = db::Schema<UploadClaimRecord>("UploadClaim")
                                  .base()
                                  .col("md5", &UploadClaimRecord::MD5, "md5").size(32).unique().comment("上传中的文件md5");
        return s;
    }
};

}  // namespace brivanta::files

namespace brivanta::files {

class UploadClaim {
public:
    // The holder renews its claim this often while it lasts; a claim not renewed for `kStale`
    // was left by a process that stopped, and is taken over.
    static constexpr std::chrono::seconds kRenew{5};
    static constexpr std::chrono::seconds kStale{30};

    // Claims `md5`, waiting while another uploader holds it; fails after `wait`.
    static Result<UploadClaim> take(db::Database& database, const std::string& md5, std::chrono::seconds wait);
    UploadClaim(UploadClaim&&) noexcept;
    UploadClaim& operator=(UploadClaim&&) = delete;
    ~UploadClaim();  // gives the claim up

private:
    struct Held;
    explicit UploadClaim(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace brivanta::files
