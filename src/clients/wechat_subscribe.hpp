#pragma once
// WeChat subscription messages, sent to one mini-program user at a time.
#include <cstdint>
#include <string>
#include <variant>

#include "clients/wechat.hpp"

namespace brivanta::wechat {

inline constexpr const char* kSubscribeSendPath = "/cgi-bin/message/subscribe/send";

// WeChat's codes for an access token that is not valid or has expired.
inline constexpr int64_t kInvalidAccessToken = 40001;
inline constexpr int64_t kExpiredAccessToken = 42001;

struct SubscribeAnswer {
    int64_t errcode = 0;
    std::string errmsg;
};

// A send answer read; an errcode that is not an integer is a Decode failure.
std::variant<SubscribeAnswer, CallFailure> SubscribeAnswerOf(const Json& reply);

// POST /cgi-bin/message/subscribe/send with `message` through the shared client. When WeChat
// refuses `accessToken` as invalid or expired, a fresh one replaces it (in the cache and in
// `accessToken`) and the message goes once more. A failed renewal is a Send failure.
std::variant<SubscribeAnswer, CallFailure> SendSubscribeMessage(const Client& wechat, std::string& accessToken,
                                                                const Json& message);

}  // namespace brivanta::wechat
