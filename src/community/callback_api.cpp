/*
 * Answers WeChat's push of a media verdict: FromWeChat checks signature and app id, then
 * CallbackService takes the push and its Status decides the answer.
 */
#include "community/callback_api.hpp"

#include "community/callback_service.hpp"
#include "core/logger.hpp"
#include "http/answer.hpp"
#include "http/context.hpp"

namespace brivanta::community {

void answerMediaCheck(const CallbackService& callbacks, http::Context& c,
                      const WeChatCheckResultCallback& callback) {
    const PushSignature push{c.query("signature"), c.query("timestamp"), c.query("nonce")};
    // A push refused here never reaches HandlePush, so its nonce stays unclaimed.
    if (!FromWeChat(push, callback.appid)) {
        log::warn("微信回调签名或appid不符", {log::field("traceId", callback.trace_id)});
        return http::FailWithMsg(c, "处理失败");
    }
    http::answer(c, callbacks.HandlePush(push, callback), "success", {.message = "处理失败", .logged = "处理微信回调失败"});
}

}  // namespace brivanta::community
