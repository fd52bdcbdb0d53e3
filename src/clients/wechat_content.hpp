#pragma once
// WeChat's content safety checks for what users publish: the text check, answered at once, and
// the asynchronous media check, whose verdict WeChat pushes later to the callback route.
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace brivanta::wechat {

class Client;

inline constexpr const char* kMsgSecCheckPath = "/wxa/msg_sec_check";
inline constexpr const char* kMediaCheckAsyncPath = "/wxa/media_check_async";

// Failed: no verdict (token, transport, an unreadable answer or a non-zero errcode), logged here.
enum class TextVerdict { Pass, Risky, Failed };

// POST /wxa/msg_sec_check {"version": 2, "openid", "scene": 2, "content"} through the shared
// client and its time limits. Pass only when WeChat's result.suggest is exactly "pass".
TextVerdict MsgSecCheck(const Client& wechat, const std::string& content, const std::string& openId);

// The verdict of a text check's answer: Failed whenever it carries a non-zero errcode.
TextVerdict VerdictOf(const Json& reply, const std::string& content);

// POST /wxa/media_check_async {"media_url", "media_type": 2, "version": 2, "scene": 2, "openid"};
// the trace_id of the accepted task. The error text never holds the access token.
Result<std::string> MediaCheckAsync(const Client& wechat, const std::string& mediaUrl, const std::string& openId);
// The trace_id of a media check's answer; fails whenever it carries a non-zero errcode.
Result<std::string> TraceIdOf(const Json& reply);

}  // namespace brivanta::wechat
