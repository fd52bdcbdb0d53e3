/*
 * Runs the content checks of posts on background tasks, either for one new post or as a sweep over
 * posts still undecided. Both ways end in run, which looks up the publisher's open id, has the
 * text judged and its result written at once, then submits the pictures if the configuration asks
 * for it. Picture verdicts are not awaited here: each submission leaves a check record, and the
 * callback that brings its verdict moves the post later.
 */
#include "community/content_check.hpp"

#include <exception>
#include <set>

#include "clients/wechat_content.hpp"
#include "community/media_checks.hpp"
#include "core/background_tasks.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"

namespace brivanta::community {

namespace {

constexpr int64_t kPicture = 2;

// The guard is part of the UPDATE's own condition rather than a read beforehand, so a violation
// stored by a callback in the meantime is not overwritten. A violation is written without any
// condition.
void setReview(db::Executor& ex, const std::string& postId, int64_t review) {
    auto q = db::Query<Post>(ex).where("id = ?", postId);
    // A media verdict may have marked the post first: a passing text never clears it.
    if (review == kReviewPassed) q.where("has_reviewed <> ?", kReviewViolation);
    if (auto r = q.updates({{"has_reviewed", review}}); !r)
        log::error("更新帖子违规状态失败", {log::field("postId", postId), log::err(r.error())});
}

}  // namespace

// The task owns copies of the post and its pictures, since it may run after the caller's objects
// are gone. It holds `this` as a plain pointer, so the ContentCheck must outlive the queued tasks.
void ContentCheck::start(const Post& post, std::vector<files::Oss> pictures) const {
    tasks_.run("content check", [this, post, pictures = std::move(pictures)] { run(post, pictures); });
}

void ContentCheck::sweepUndecided() const {
    // Taken when the sweep is queued, not when it runs: posts created while the task waits are
    // left to their own start and not checked twice.
    const db::Time before = db::now();
    tasks_.run("undecided posts sweep", [this, before] {
        auto posts = undecided(before);
        if (!posts) {
            log::error("复查未审核帖子失败", {log::err(posts.error())});
            return;
        }
        if (posts->empty()) return;
        log::info("复查未审核帖子", {log::field("posts", int64_t(posts->size()))});
        for (const auto& post : *posts) {
            // Asked before each post, so a stop waits for one post's checks at most, not for the
            // whole batch. Posts not reached stay pending for another sweep.
            if (tasks_.stopping()) return;
            run(post, post.ImgList.value_or(std::vector<files::Oss>{}));
        }
    });
}

// Picks pending posts, newest first, whose publisher is not deleted and has an open id; run would
// skip a post without one, and it would use up a place within the limit on every sweep.
Result<std::vector<Post>> ContentCheck::undecided(db::Time before) const {
    const std::string users = identity::User::schema().tableName();
    auto posts = db::Query<Post>(database_)
                     .where("has_reviewed = ? AND created_at < ?", kReviewPending, before)
                     .where("user_id IN (SELECT id FROM " + users + " WHERE mini_open_id <> ? AND deleted_at IS NULL)",
                            "")
                     .order("created_at desc")
                     .limit(kSweptPosts)
                     .preload("ImgList", "created_at desc")
                     .find();
    if (!posts) return posts.error();
    std::vector<std::string> ids;
    for (const auto& p : *posts) ids.push_back(p.Id);
    // Pictures already submitted wait for their verdicts: they are not sent twice.
    auto submitted = db::Query<MediaCheckResult>(database_).where("post_id IN ?", ids).find();
    if (!submitted) return submitted.error();
    std::set<std::string> withMedia;
    for (const auto& m : *submitted) withMedia.insert(m.PostId);
    // An absent list makes the sweep pass no pictures to run, so only the text of such a post is
    // checked again.
    for (auto& p : *posts)
        if (withMedia.count(p.Id)) p.ImgList.reset();
    return posts;
}

// Exceptions end here and are logged, so one failing post does not end the sweep that called run.
void ContentCheck::run(const Post& post, const std::vector<files::Oss>& pictures) const {
    try {
        auto user = db::Query<identity::User>(database_).where("id = ?", post.UserId).take();
        if (!user) {
            log::error("获取用户失败，跳过安全检查", {log::field("userId", post.UserId), log::err(user.error())});
            return;
        }
        if (user->MiniOpenId.empty()) {
            log::warn("用户无MiniOpenId，跳过安全检查", {log::field("userId", post.UserId)});
            return;
        }
        // The text verdict does not decide whether pictures are submitted: they go out even after
        // a violation, which later passing media cannot clear.
        checkText(post, user->MiniOpenId);
        if (core::config()->miniProgram.mediaCheck) submitMedia(post, pictures, user->MiniOpenId);
    } catch (const std::exception& e) {
        log::error("异步内容安全检查Panic", {log::field("panic", e.what())});
    }
}

void ContentCheck::checkText(const Post& post, const std::string& openId) const {
    switch (wechat::MsgSecCheck(wechat_, post.Title + "\n" + post.Content, openId)) {
        case wechat::TextVerdict::Pass: return setReview(database_, post.Id, kReviewPassed);
        case wechat::TextVerdict::Risky:
            log::info("帖子内容违规，已标记", {log::field("postId", post.Id)});
            return setReview(database_, post.Id, kReviewViolation);
        case wechat::TextVerdict::Failed: return;  // no verdict: the post stays undecided
    }
}

// Each picture stands alone: a failed submission is logged and the next one still goes out. The
// record can only be written after the submission, because WeChat's answer supplies its trace id;
// RecordMediaSubmission copes with a verdict that arrives in between.
void ContentCheck::submitMedia(const Post& post, const std::vector<files::Oss>& pictures,
                               const std::string& openId) const {
    for (const auto& picture : pictures) {
        auto traceId = wechat::MediaCheckAsync(wechat_, picture.Url, openId);
        if (!traceId) {
            log::error("提交图片检测失败", {log::field("postId", post.Id), log::field("ossId", picture.Id),
                                            log::err(traceId.error())});
            continue;
        }
        MediaCheckResult check;
        check.TraceId = *traceId;
        check.PostId = post.Id;
        check.OssId = picture.Id;
        check.UserId = post.UserId;
        check.Type = kPicture;
        if (auto st = RecordMediaSubmission(database_, check); !st)
            log::error("保存图片检测记录失败", {log::field("traceId", *traceId), log::err(st.error())});
    }
}

}  // namespace brivanta::community
