/*
 * Sends one subscription message, with at most one repeat. sendOnce posts it and SubscribeAnswerOf
 * reads the answer; if tokenRefused recognises a bad token, the token is renewed through Client
 * and the message goes again. Other refusals come back as a SubscribeAnswer whose errcode the
 * caller must check.
 */
#include "clients/wechat_subscribe.hpp"

#include "clients/http_client.hpp"

namespace brivanta::wechat {

namespace {

std::variant<SubscribeAnswer, CallFailure> sendOnce(const std::string& accessToken, const Json& message) {
    auto answer = PostWithToken(httpclient::shared(), kSubscribeSendPath, accessToken, message);
    if (auto* failure = std::get_if<CallFailure>(&answer)) return std::move(*failure);
    return SubscribeAnswerOf(std::get<Json>(answer));
}

}  // namespace

std::variant<SubscribeAnswer, CallFailure> SubscribeAnswerOf(const Json& reply) {
    SubscribeAnswer out;
    if (auto it = reply.find("errcode"); it != reply.end() && !it->is_null()) {
        if (!it->is_number_integer()) return CallFailure{CallStage::Decode, "member \"errcode\" is not an integer"};
        out.errcode = it->get<int64_t>();
    }
    if (auto it = reply.find("errmsg"); it != reply.end() && it->is_string()) out.errmsg = it->get<std::string>();
    return out;
}

namespace {

bool tokenRefused(const std::variant<SubscribeAnswer, CallFailure>& result) {
    // A CallFailure gives a null pointer here and is not repeated: the message may already have
    // reached WeChat.
    const auto* answer = std::get_if<SubscribeAnswer>(&result);
    return answer && (answer->errcode == kInvalidAccessToken || answer->errcode == kExpiredAccessToken);
}

}  // namespace

std::variant<SubscribeAnswer, CallFailure> SendSubscribeMessage(const Client& wechat, std::string& accessToken,
                                                                const Json& message) {
    auto result = sendOnce(accessToken, message);
    if (!tokenRefused(result)) return result;
    // `accessToken` must still hold the refused token at this point, since the cache entry is
    // dropped only if it equals it.
    auto renewed = wechat.RenewMiniAccessToken(accessToken);
    if (!renewed) return CallFailure{CallStage::Send, "renewing the access token: " + renewed.error().message};
    accessToken = *renewed;
    // The second answer is final, even if it is another 42001.
    return sendOnce(accessToken, message);
}

}  // namespace brivanta::wechat
