/*
 * Turns a signed WeChat push into a stored verdict and a review state for its post. The route
 * calls FromWeChat first; HandlePush then claims the push's nonce in Redis, stores the verdict,
 * derives the post's state, and gives the nonce back when that work fails. Claimed nonces live in
 * Redis alone, so servers sharing it refuse each other's repeats.
 */
#include "community/callback_service.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "clients/redis_client.hpp"
#include "community/media_checks.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/utils.hpp"

namespace brivanta::community {

namespace {

// How far a push's timestamp may lie from the clock, either way.
constexpr std::chrono::seconds kPushWindow{300};
// A nonce is remembered while a push carrying it could still be fresh: a timestamp at the far
// end of the window stays fresh for two windows from now; a minute more covers clock steps.
constexpr std::chrono::seconds kNonceMemory = 2 * kPushWindow + std::chrono::seconds(60);

// CRYPTO_memcmp takes equally long wherever the texts differ, so timing does not tell how much of
// a signature matched. It reads a.size() bytes of both, hence the length test first.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string nonceKey(const std::string& nonce) { return "brivanta:wechat-push-nonce:" + nonce; }

bool fresh(const std::string& timestamp) {
    int64_t seconds = 0;
    const char* end = timestamp.data() + timestamp.size();
    auto [at, ec] = std::from_chars(timestamp.data(), end, seconds);
    // A partly numeric text such as "1700x" parses but leaves `at` short of `end`; a number too
    // large for int64_t sets `ec`. Both are refused.
    if (ec != std::errc{} || at != end || timestamp.empty()) return false;
    // With the clock at 1000, timestamps 700 to 1300 are fresh, 699 and 1301 are stale.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Compared as a difference that cannot overflow: any timestamp far off is simply stale.
    if (seconds < now - kPushWindow.count() || seconds - kPushWindow.count() > now) return false;
    return true;
}

}  // namespace

bool FromWeChat(const PushSignature& push, const std::string& appId) {
    const auto settings = core::config();
    const std::string& token = settings->miniProgram.pushToken;
    const std::string& expectedAppId = settings->miniProgram.appId;
    if (token.empty() || expectedAppId.empty()) return false;
    std::array<std::string, 3> parts{token, push.timestamp, push.nonce};
    // The hash covers the parts in sorted order: token "abc", timestamp "1700" and nonce "42" are
    // joined as "170042abc".
    std::sort(parts.begin(), parts.end());
    const std::string expected = core::sha1Hex(parts[0] + parts[1] + parts[2]);
    return sameText(expected, push.signature) && sameText(expectedAppId, appId);
}

Status CallbackService::takeDelivery(const PushSignature& push) const {
    if (!fresh(push.timestamp)) return makeError("push timestamp outside the accepted window", ErrorKind::Invalid);
    if (push.nonce.empty()) return makeError("push without a nonce", ErrorKind::Invalid);
    if (!redis_) return makeError("no Redis to remember push nonces", ErrorKind::Unavailable);
    // One command tests, claims and expires the nonce, so two servers given the same push cannot
    // both take it. The reply is nil when the key already exists; a new key lives 2 * 300 + 60 =
    // 660 seconds.
    auto taken = redis_->command({"SET", nonceKey(push.nonce), "1", "NX", "EX", std::to_string(kNonceMemory.count())});
    if (!taken) return taken.error();
    if (taken->isNil()) return makeError("push nonce already taken", ErrorKind::Conflict);
    return {};
}

// Called only after takeDelivery succeeded, so redis_ is set. If the delete fails, the nonce stays
// refused until its key expires.
void CallbackService::forgetDelivery(const PushSignature& push) const {
    if (auto r = redis_->del({nonceKey(push.nonce)}); !r)
        log::warn("微信回调nonce释放失败", {log::err(r.error())});
}

Status CallbackService::HandlePush(const PushSignature& push,
                                   const WeChatCheckResultCallback& callback) const {
    if (auto st = takeDelivery(push); !st) {
        log::warn("微信回调过期或重复，已拒绝", {log::field("traceId", callback.trace_id), log::err(st.error())});
        return st;
    }
    auto handled = HandleMediaCheckCallback(callback);
    if (!handled) forgetDelivery(push);
    return handled;
}

Status CallbackService::HandleMediaCheckCallback(const WeChatCheckResultCallback& callback) const {
    log::info("收到微信媒体检测回调",
              {log::field("traceId", callback.trace_id), log::field("suggest", callback.result.suggest)});
    // Anything other than "pass" counts as refused, "review" and an empty text included.
    const int64_t status = callback.result.suggest == "pass" ? kMediaPassed : kMediaRefused;
    auto postId = StoreMediaVerdict(database_, callback.trace_id, status, callback.result.suggest);
    if (!postId) return postId.error();
    if (postId->empty()) return {};  // kept until its record comes
    return DeriveMediaReview(database_, *postId);
}

}  // namespace brivanta::community
