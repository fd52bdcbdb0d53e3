#include "community/media_checks.hpp"

#include <algorithm>
#include <optional>

#include "community/post.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/query.hpp"

namespace brivanta::community {

namespace {

Result<MediaCheckResult> byTrace(db::Executor& ex, const std::string& traceId) {
    return db::Query<MediaCheckResult>(ex).where("trace_id = ?", traceId).take();
}

Status writeVerdict(db::Executor& ex, const std::string& id, int64_t status, const std::string& suggest) {
    auto written = db::Query<MediaCheckResult>(ex).where("id = ?", id).updates(
        {{"status", status}, {"err_msg", suggest}});
    if (!written) {
        log::error("更新检测结果失败", {log::err(written.error())});
        return written.error();
    }
    return {};
}

// The review state that the media verdicts give, or nullopt while some are still being checked.
std::optional<int64_t> reviewOf(const std::vector<MediaCheckResult>& media, const std::string& postId) {
    if (std::any_of(media.begin(), media.end(), [](const auto& m) { return m.Status == kMediaRefused; })) {
        log::warn("帖子包含违规图片，标记为违规", {log::field("postId", postId)});
        return kReviewViolation;
    }
    if (std::all_of(media.begin(), media.end(), [](const auto& m) { return m.Status == kMediaPassed; })) {
        log::info("帖子所有图片检测通过，标记为通过", {log::field("postId", postId)});
        return kReviewPassed;
    }
    return std::nullopt;
}

}  // namespace

Status RecordMediaSubmission(db::Database& database, MediaCheckResult check) {
    const auto inserted = db::create(database, check);
    if (inserted) return {};
    // The trace id is taken: by the verdict, when WeChat called back before answering.
    auto early = byTrace(database, check.TraceId);
    if (!early || !early->PostId.empty()) return inserted;
    auto claimed = db::Query<MediaCheckResult>(database)
                       .where("id = ? AND post_id = ?", early->Id, "")
                       .updates({{"post_id", check.PostId},
                                 {"oss_id", check.OssId},
                                 {"user_id", check.UserId},
                                 {"type", check.Type}});
    if (!claimed) return claimed.error();
    return DeriveMediaReview(database, check.PostId);
}

Result<std::string> StoreMediaVerdict(db::Database& database, const std::string& traceId, int64_t status,
                                      const std::string& suggest) {
    // Twice at most: a record inserted between the lookup and the insert of an early verdict
    // takes the trace id first, and the second round finds it.
    for (int round = 0; round < 2; ++round) {
        if (auto record = byTrace(database, traceId)) {
            if (auto st = writeVerdict(database, record->Id, status, suggest); !st) return st.error();
            return record->PostId;
        } else if (!record.error().notFound()) {
            log::error("回调traceId未找到", {log::field("traceId", traceId), log::err(record.error())});
            return record.error();
        }
        MediaCheckResult early;
        early.TraceId = traceId;
        early.Status = status;
        early.ErrMsg = suggest;
        if (db::create(database, early)) {
            log::info("媒体检测结果先于检测记录到达，已保留", {log::field("traceId", traceId)});
            return std::string{};
        }
    }
    log::error("回调traceId未找到", {log::field("traceId", traceId)});
    return db::recordNotFound();
}

Status DeriveMediaReview(db::Database& database, const std::string& postId) {
    return database.transaction([&](db::Executor& tx) -> Status {
        // Locked: callbacks for the media of one post derive its state one after the other, each
        // from every verdict stored before it.
        auto post = db::Query<Post>(tx).where("id = ?", postId).forUpdate().take();
        if (!post) return post.error();
        if (post->HasReviewed == kReviewViolation) return {};
        auto media = db::Query<MediaCheckResult>(tx).where("post_id = ?", postId).find();
        if (!media) return media.error();
        auto review = reviewOf(*media, postId);
        if (!review || *review == post->HasReviewed) return {};
        auto r = db::Query<Post>(tx).where("id = ?", postId).updates({{"has_reviewed", *review}});
        if (!r) return r.error();
        return {};
    });
}

}  // namespace brivanta::community
