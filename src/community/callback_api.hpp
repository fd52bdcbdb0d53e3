#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::community { struct WeChatCheckResultCallback; }
namespace brivanta::community { class CallbackService; }

namespace brivanta::community {

// The public route on which WeChat pushes media verdicts: a push that is not WeChat's (its
// signature or app id) is refused before anything is read from it.
void answerMediaCheck(const CallbackService& callbacks, http::Context& c,
                      const WeChatCheckResultCallback& callback);

}  // namespace brivanta::community
