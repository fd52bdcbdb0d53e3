#include "community/callback_api.hpp"

#include "community/callback_service.hpp"
#include "core/logger.hpp"
#include "http/answer.hpp"
#include "http/context.hpp"

namespace brivanta::api {

void answerMediaCheck(const service::CallbackService& callbacks, http::Context& c,
                      const request::WeChatCheckResultCallback& callback) {
    const request::PushSignature push{c.query("signature"), c.query("timestamp"), c.query("nonce")};
    if (!service::FromWeChat(push, callback.appid)) {
        log::warn("微信回调签名或appid不符", {log::field("traceId", callback.trace_id)});
        return response::FailWithMsg(c, "处理失败");
    }
    http::answer(c, callbacks.HandlePush(push, callback), "success", {.message = "处理失败", .logged = "处理微信回调失败"});
}

}  // namespace brivanta::api
