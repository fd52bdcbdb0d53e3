#pragma once
// The verdict on one medium that WeChat pushes after an asynchronous media check.
#include <cstdint>
#include <string>
#include <vector>

#include "core/fields.hpp"

namespace brivanta::community {

struct MediaCheckVerdict {
    std::string suggest;  // "pass", "risky" or "review"
    int64_t label = 0;
    template <class S, class V> static void fields(S& s, V& v) { v("suggest", s.suggest); v("label", s.label); }
};

struct MediaCheckDetail {
    std::string strategy;
    int64_t errcode = 0;
    std::string suggest;
    int64_t label = 0;
    int64_t prob = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("strategy", s.strategy); v("errcode", s.errcode); v("suggest", s.suggest); v("label", s.label);
        v("prob", s.prob);
    }
};

struct WeChatCheckResultCallback {
    std::string ToUserName;
    std::string FromUserName;
    int64_t CreateTime = 0;
    std::string MsgType;
    std::string Event;
    std::string appid;
    std::string trace_id;
    MediaCheckVerdict result;
    std::vector<MediaCheckDetail> detail;
    template <class S, class V> static void fields(S& s, V& v) {
        v("ToUserName", s.ToUserName); v("FromUserName", s.FromUserName); v("CreateTime", s.CreateTime);
        v("MsgType", s.MsgType); v("Event", s.Event); v("appid", s.appid); v("trace_id", s.trace_id);
        v("result", s.result); v("detail", s.detail);
    }
};

// The query parameters that WeChat's message push adds to every request.
struct PushSignature {
    std::string signature;
    std::string timestamp;
    std::string nonce;
};

}  // namespace brivanta::community
