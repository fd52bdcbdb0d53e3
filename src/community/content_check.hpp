#pragma once
// The checks that follow the publication of a post, on the background threads: WeChat's text
// check of title and content, then (when mini-program.media-check is on) the submission of each
// picture to the asynchronous media check whose verdicts arrive on the callback route.
#include <string>
#include <vector>

#include "community/post.hpp"
#include "core/result.hpp"
#include "files/oss.hpp"

namespace brivanta::core { class BackgroundTasks; }
namespace brivanta::db { class Database; }
namespace brivanta::wechat { class Client; }

namespace brivanta::community {

class ContentCheck {
public:
    ContentCheck(db::Database& database, const wechat::Client& wechat, core::BackgroundTasks& tasks)
        : database_(database), wechat_(wechat), tasks_(tasks) {}

    // Queues the checks of a post that has just been committed; returns at once.
    void start(const Post& post, std::vector<files::Oss> pictures) const;
    // Queues one task that checks again the newest undecided posts published before now (at
    // most kSweptPosts) whose publishers have an open id: checks that a stop dropped or that
    // WeChat failed. Their pictures go to the media check only if none went before. The task
    // ends early when the background work stops.
    void sweepUndecided() const;
    static constexpr int64_t kSweptPosts = 1000;
    // The checks themselves, on the calling thread. A failure leaves the post undecided (0) and
    // is logged; a passing text never clears a violation that a media verdict has set.
    void run(const Post& post, const std::vector<files::Oss>& pictures) const;

private:
    Result<std::vector<Post>> undecided(db::Time before) const;
    void checkText(const Post& post, const std::string& openId) const;
    void submitMedia(const Post& post, const std::vector<files::Oss>& pictures, const std::string& openId) const;

    db::Database& database_;
    const wechat::Client& wechat_;
    core::BackgroundTasks& tasks_;
};

}  // namespace brivanta::community
