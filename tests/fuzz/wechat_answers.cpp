// WeChat's answers: any body is read or refused without a fault, and an answer that carries a
// non-zero errcode never reads as a success, whatever else it holds.
#include <string>

#include "clients/wechat.hpp"
#include "clients/wechat_content.hpp"
#include "clients/wechat_subscribe.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

// The refusal as WeChat documents it: an errcode member other than 0.
bool errorAnswer(const Json& answer) {
    auto it = answer.find("errcode");
    return it != answer.end() && !it->is_null() && *it != Json(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto session = wechat::DecodeCode2Session(body);
    Json answer = Json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return 0;
    const bool refused = errorAnswer(answer);
    if (auto* read = std::get_if<wechat::WxCode2SessionResp>(&session))
        fuzz::require(!refused || read->ErrCode != 0, "a refused sign-in never reads as a session", body);

    fuzz::require(!refused || !wechat::AccessTokenOf(answer), "a refusal never reads as an access token", body);
    fuzz::require(!refused || !wechat::PhoneNumberOf(answer), "a refusal never reads as a phone number", body);
    fuzz::require(!refused || wechat::VerdictOf(answer, "text") == wechat::TextVerdict::Failed,
                  "a refused text check never reads as a verdict", body);
    fuzz::require(!refused || !wechat::TraceIdOf(answer), "a refused media check never reads as accepted", body);
    auto sent = wechat::SubscribeAnswerOf(answer);
    if (auto* read = std::get_if<wechat::SubscribeAnswer>(&sent))
        fuzz::require(!refused || read->errcode != 0, "a refused message never reads as sent", body);
    return 0;
}
