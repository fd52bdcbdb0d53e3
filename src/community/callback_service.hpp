#pragma once
// WeChat's verdicts on the media of posts: each stored on its check record, and the post's review
// state derived from all of its media.
#include "community/media_check_callback.hpp"
#include "core/result.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::service {

// Whether a push comes from WeChat for this mini program: the signature over the configured
// push-token, the timestamp and the nonce, and the app id. Refused whenever push-token or app-id
// is empty: anyone could compute a signature over an empty token.
bool FromWeChat(const request::PushSignature& push, const std::string& appId);

class CallbackService {
public:
    explicit CallbackService(db::Database& database) : database_(database) {}

    // Stores the verdict on the check record of trace_id ("record not found" when there is none),
    // then moves the post: 2 when any medium was refused, 1 when all passed; a post at 2 stays.
    Status HandleMediaCheckCallback(const request::WeChatCheckResultCallback& callback) const;

private:
    Status deriveReview(const std::string& postId) const;

    db::Database& database_;
};

}  // namespace brivanta::service
