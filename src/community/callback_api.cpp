#include "community/callback_api.hpp"

#include "community/callback_service.hpp"
#include "core/logger.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"

namespace brivanta::api {

void CallbackApi::MediaCheckCallback(http::Context& c) const {
    request::WeChatCheckResultCallback callback;
    if (auto st = http::bindJson(c, callback); !st) {
        log::error("解析微信回调JSON失败", {log::err(st.error())});
        return response::FailWithMsg(c, "解析失败");
    }
    const request::PushSignature push{c.query("signature"), c.query("timestamp"), c.query("nonce")};
    if (!service::FromWeChat(push, callback.appid)) {
        log::warn("微信回调签名或appid不符", {log::field("traceId", callback.trace_id)});
        return response::FailWithMsg(c, "处理失败");
    }
    http::answer(c, callbacks_.HandlePush(push, callback), "success",
                 {.message = "处理失败", .logged = "处理微信回调失败"});
}

}  // namespace brivanta::api
