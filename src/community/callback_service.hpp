#pragma once
// WeChat's verdicts on the media of posts: each stored on its check record, and the post's review
// state derived from all of its media. Pushes are taken once each and only while fresh.
#include <memory>

#include "community/media_check_callback.hpp"
#include "core/result.hpp"

namespace brivanta::db { class Database; }
namespace brivanta::clients { class RedisClient; }

namespace brivanta::community {

// Whether a push comes from WeChat for this mini program: the signature over the configured
// push-token, the timestamp and the nonce, and the app id. Refused whenever push-token or app-id
// is empty: anyone could compute a signature over an empty token.
bool FromWeChat(const PushSignature& push, const std::string& appId);

class CallbackService {
public:
    // `redis` remembers the nonces of the pushes taken, for every server that shares it; without
    // it no push is taken.
    CallbackService(db::Database& database, std::shared_ptr<clients::RedisClient> redis)
        : database_(database), redis_(std::move(redis)) {}

    // A signed push: refused when its timestamp is more than five minutes away from the clock
    // (either way) or its nonce was taken before; otherwise handled as below. A push that fails
    // is forgotten again, so that WeChat's retry is taken.
    Status HandlePush(const PushSignature& push, const WeChatCheckResultCallback& callback) const;

    // Stores the verdict on the check record of trace_id (or keeps it until the record comes),
    // then moves the post: 2 when any medium was refused, 1 when all passed; a post at 2 stays.
    Status HandleMediaCheckCallback(const WeChatCheckResultCallback& callback) const;

private:
    Status takeDelivery(const PushSignature& push) const;
    void forgetDelivery(const PushSignature& push) const;

    db::Database& database_;
    std::shared_ptr<clients::RedisClient> redis_;
};

}  // namespace brivanta::community
