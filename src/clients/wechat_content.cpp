/*
 * Has WeChat judge published text and media. Both checks take a token from Client, send their body
 * with PostWithToken and give the answer to a separate reader, VerdictOf or TraceIdOf, which makes
 * no call of its own. The text path logs its failures and answers with a TextVerdict; the media
 * path writes no log entry here and returns an error for the caller to handle.
 */
#include "clients/wechat_content.hpp"

#include "clients/http_client.hpp"
#include "clients/wechat.hpp"
#include "core/logger.hpp"

namespace brivanta::wechat {

namespace {

const char* failureText(CallStage stage) {
    switch (stage) {
        case CallStage::Send: return "MsgSecCheck http post error";
        case CallStage::Read: return "MsgSecCheck read body error";
        case CallStage::Decode: return "MsgSecCheck json unmarshal error";
    }
    return "MsgSecCheck http post error";
}

int64_t integerAt(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// A member as JSON text ("40001", "\"busy\""), for failure texts.
std::string textOf(const Json& object, const char* key) {
    auto it = object.find(key);
    // The replace handler substitutes invalid UTF-8 instead of throwing, so an odd answer still
    // yields a failure text. A missing member reads as "0".
    return it == object.end() ? std::string("0") : it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textAt(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TextVerdict MsgSecCheck(const Client& wechat, const std::string& content, const std::string& openId) {
    auto token = wechat.GetMiniAccessToken();
    if (!token) {
        log::error("异步内容安全检查Panic", {log::field("panic", token.error().message)});
        return TextVerdict::Failed;
    }
    // Content that is not UTF-8 is caught while PostWithToken serialises this body; it comes back
    // as a Send failure and so ends as Failed.
    const Json body{{"version", 2}, {"openid", openId}, {"scene", 2}, {"content", content}};
    auto answer = PostWithToken(httpclient::shared(), kMsgSecCheckPath, *token, body);
    if (auto* failure = std::get_if<CallFailure>(&answer)) {
        log::error(failureText(failure->stage), {log::err(failure->cause)});
        return TextVerdict::Failed;
    }
    return VerdictOf(std::get<Json>(answer), content);
}

TextVerdict VerdictOf(const Json& reply, const std::string& content) {
    if (Refused(reply)) {
        // Refused is true only when errcode exists, so this lookup on the const reply is valid.
        const bool integer = reply["errcode"].is_number_integer();
        log::error("MsgSecCheck api error",
                   {integer ? log::field("errcode", integerAt(reply, "errcode")) : log::field("errcode", textOf(reply, "errcode")),
                    log::field("errmsg", textAt(reply, "errmsg"))});
        return TextVerdict::Failed;
    }
    // A missing or non-object result becomes an empty object, which leaves `suggest` empty and
    // ends as Failed, not as Pass.
    const Json result = reply.contains("result") && reply["result"].is_object() ? reply["result"] : Json::object();
    const std::string suggest = textAt(result, "suggest");
    if (suggest.empty()) {
        log::error("MsgSecCheck json unmarshal error", {log::err("the answer holds no result.suggest")});
        return TextVerdict::Failed;
    }
    // Any other non-empty text, such as "review", counts as Risky.
    if (suggest == "pass") return TextVerdict::Pass;
    log::warn("MsgSecCheck risky content", {log::field("content", content), log::field("suggest", suggest),
                                            log::field("label", integerAt(result, "label"))});
    return TextVerdict::Risky;
}

Result<std::string> MediaCheckAsync(const Client& wechat, const std::string& mediaUrl, const std::string& openId) {
    auto token = wechat.GetMiniAccessToken();
    if (!token) return wrapError("access token: ", token.error());
    const Json body{{"media_url", mediaUrl}, {"media_type", 2}, {"version", 2}, {"scene", 2}, {"openid", openId}};
    auto answer = PostWithToken(httpclient::shared(), kMediaCheckAsyncPath, *token, body);
    // Each stage becomes Unavailable here, an unreadable answer included; kindOf in wechat.cpp
    // gives that one the kind Message.
    if (auto* failure = std::get_if<CallFailure>(&answer)) return makeError(failure->cause, ErrorKind::Unavailable);
    return TraceIdOf(std::get<Json>(answer));
}

Result<std::string> TraceIdOf(const Json& reply) {
    if (Refused(reply))
        return makeError("errcode " + textOf(reply, "errcode") + ": " + textAt(reply, "errmsg"), ErrorKind::Unavailable);
    std::string traceId = textAt(reply, "trace_id");
    // A trace_id that is a number reads as empty and fails as well; without the id the caller
    // would have nothing to recognise the accepted task by.
    if (traceId.empty()) return makeError("the answer holds no trace_id", ErrorKind::Unavailable);
    return traceId;
}

}  // namespace brivanta::wechat
