#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::request { struct WeChatCheckResultCallback; }
namespace brivanta::service { class CallbackService; }

namespace brivanta::api {

// The public route on which WeChat pushes media verdicts: a push that is not WeChat's (its
// signature or app id) is refused before anything is read from it.
void answerMediaCheck(const service::CallbackService& callbacks, http::Context& c,
                      const request::WeChatCheckResultCallback& callback);

}  // namespace brivanta::api
