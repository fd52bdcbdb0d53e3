#include "community/callback_service.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "community/media_check_result.hpp"
#include "community/post.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"

namespace brivanta::service {

namespace {

constexpr int64_t kMediaPassed = 1;
constexpr int64_t kMediaRefused = 2;

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The review state that the media verdicts give, or nullopt while some are still being checked.
std::optional<int64_t> reviewOf(const std::vector<model::MediaCheckResult>& media, const std::string& postId) {
    if (std::any_of(media.begin(), media.end(), [](const auto& m) { return m.Status == kMediaRefused; })) {
        log::warn("帖子包含违规图片，标记为违规", {log::field("postId", postId)});
        return model::kReviewViolation;
    }
    if (std::all_of(media.begin(), media.end(), [](const auto& m) { return m.Status == kMediaPassed; })) {
        log::info("帖子所有图片检测通过，标记为通过", {log::field("postId", postId)});
        return model::kReviewPassed;
    }
    return std::nullopt;
}

}  // namespace

bool FromWeChat(const request::PushSignature& push, const std::string& appId) {
    const auto settings = core::config();
    const std::string& token = settings->miniProgram.pushToken;
    const std::string& expectedAppId = settings->miniProgram.appId;
    if (token.empty() || expectedAppId.empty()) return false;
    std::array<std::string, 3> parts{token, push.timestamp, push.nonce};
    std::sort(parts.begin(), parts.end());
    const std::string expected = utils::sha1Hex(parts[0] + parts[1] + parts[2]);
    return sameText(expected, push.signature) && sameText(expectedAppId, appId);
}

Status CallbackService::HandleMediaCheckCallback(const request::WeChatCheckResultCallback& callback) const {
    log::info("收到微信媒体检测回调",
              {log::field("traceId", callback.trace_id), log::field("suggest", callback.result.suggest)});
    auto record = db::Query<model::MediaCheckResult>(database_).where("trace_id = ?", callback.trace_id).take();
    if (!record) {
        log::error("回调traceId未找到", {log::field("traceId", callback.trace_id), log::err(record.error())});
        return record.error();
    }
    const int64_t status = callback.result.suggest == "pass" ? kMediaPassed : kMediaRefused;
    auto written = db::Query<model::MediaCheckResult>(database_)
                       .where("id = ?", record->Id)
                       .updates({{"status", status}, {"err_msg", callback.result.suggest}});
    if (!written) {
        log::error("更新检测结果失败", {log::err(written.error())});
        return written.error();
    }
    return deriveReview(record->PostId);
}

Status CallbackService::deriveReview(const std::string& postId) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Locked: callbacks for the media of one post derive its state one after the other, each
        // from every verdict stored before it.
        auto post = db::Query<model::Post>(tx).where("id = ?", postId).forUpdate().take();
        if (!post) return post.error();
        if (post->HasReviewed == model::kReviewViolation) return {};
        auto media = db::Query<model::MediaCheckResult>(tx).where("post_id = ?", postId).find();
        if (!media) return media.error();
        auto review = reviewOf(*media, postId);
        if (!review || *review == post->HasReviewed) return {};
        auto r = db::Query<model::Post>(tx).where("id = ?", postId).updates({{"has_reviewed", *review}});
        if (!r) return r.error();
        return {};
    });
}

}  // namespace brivanta::service
