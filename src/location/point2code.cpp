/*
 * Asks AMap for the address of a point or the weather of an area code and turns each answer into a
 * record or an error. Point2code and GetWeather check their input, call fetch for the body and
 * pass it to RegeoOf or WeatherOf, which decode it and then check AMap's own status. Call,
 * decoding and refusal failures go through failLine, which writes a masked line and returns a
 * masked error. Rejected input and a weather answer without reports return an error and write
 * nothing.
 */
#include "location/point2code.hpp"

#include <fmt/format.h>

#include "clients/amap.hpp"
#include "clients/outside_text.hpp"
#include "clients/wechat.hpp"
#include "core/utf8.hpp"

namespace brivanta::location {

namespace {

// The texts of one lookup's failures, in the order of amap::CallStage.
struct FailureTexts {
    const char* baseUrl;
    const char* send;
    const char* read;
    const char* status;  // followed by the HTTP status
    const char* refused;
};

constexpr FailureTexts kRegeoTexts{"URL解析失败: ", "请求发送失败: ", "响应体读取失败: ", "HTTP请求失败，状态码: ",
                                   "高德API返回失败: "};
constexpr FailureTexts kWeatherTexts{"解析基础URL失败: ", "发送请求失败: ", "读取响应体失败: ", "请求失败，状态码: ",
                                     "高德天气API返回失败: "};

// Writes the line (the key masked) and returns `error` (masked too) as the failure.
Error failLine(const std::string& line, const std::string& error, ErrorKind kind = ErrorKind::Message) {
    // The key is read anew for each failure. Both texts are masked because a cause or a quoted
    // body could repeat it.
    const std::string key = amap::currentKey();
    wechat::StderrLine(outside::maskSecrets(line, {key}));
    return makeError(outside::maskSecrets(error, {key}), kind);
}

// The stage only picks the prefix of the written line. The returned error carries the bare cause,
// so a caller can't tell the stages apart by it.
Error callFailure(const amap::CallFailure& f, const FailureTexts& texts) {
    const char* prefix = f.stage == amap::CallStage::BaseUrl ? texts.baseUrl
                         : f.stage == amap::CallStage::Send  ? texts.send
                                                             : texts.read;
    return failLine(prefix + f.cause, f.cause, ErrorKind::Unavailable);
}

// The answer's body when the call went through with status 200.
Result<std::string> fetch(std::string_view path, std::vector<std::pair<std::string, std::string>> params,
                          const FailureTexts& texts) {
    auto reply = amap::Get(path, std::move(params));
    if (auto* f = std::get_if<amap::CallFailure>(&reply)) return callFailure(*f, texts);
    auto& answer = std::get<amap::Reply>(reply);
    if (answer.status != 200) {
        // Here the line and the error are the same text: a 503 on the regeo call gives
        // "HTTP请求失败，状态码: 503" in both.
        const std::string text = texts.status + std::to_string(answer.status);
        return failLine(text, text, ErrorKind::Unavailable);
    }
    return std::move(answer.body);
}

std::string refusal(const FailureTexts& texts, const std::string& status, const std::string& info,
                    const std::string& infocode) {
    // The brackets build a std::string first, since two plain C strings can't be joined with +.
    return texts.refused + ("status=" + status + ", info=" + info + ", infocode=" + infocode);
}

}  // namespace

// A coordinate that is exactly 0 in either part is refused before the call. The point goes out
// longitude first with six decimals, so 116.397, held as a float, is sent as 116.397003.
Result<AMapEntity> Point2code(float longitude, float latitude) {
    if (longitude == 0 || latitude == 0) return makeError("经纬度不能为0", ErrorKind::Invalid);
    // fmt writes the point the same whatever the process's locale (printf's %f would not).
    const std::string location = fmt::format("{:f},{:f}", double(longitude), double(latitude));
    auto body = fetch(amap::kRegeoPath, {{"location", location}}, kRegeoTexts);
    if (!body) return body.error();
    return RegeoOf(*body);
}

Result<AMapEntity> RegeoOf(const std::string& body) {
    AMapResponse answer;
    if (auto fault = decodeRegeo(body, answer))
        return failLine("JSON解析失败: " + *fault + ", 响应内容: " + body, *fault);
    // HTTP 200 is not yet success: AMap reports its own outcome in the body, and any status other
    // than "1" is a refusal.
    if (answer.Status != "1") {
        const std::string text = refusal(kRegeoTexts, answer.Status, answer.Info, answer.Infocode);
        return failLine(text, text);
    }
    return AMapEntity{std::move(answer.Regeocode.AddressComponent), std::move(answer.Regeocode.FormattedAddress.value)};
}

Result<WeatherResponse> GetWeather(const std::string& adcode, const std::string& extensions) {
    if (adcode.empty()) return makeError("行政区划编码adcode不能为空", ErrorKind::Invalid);
    // Percent-decoded client bytes: what is not text is no area code, and is not sent.
    if (!isUtf8(adcode)) return makeError("行政区划编码adcode不是UTF-8文本", ErrorKind::Invalid);
    // The resolved kind is used for both the request and WeatherOf, so the reports demanded are
    // those that were asked for.
    const std::string kind = extensions.empty() ? "base" : extensions;
    if (kind != "base" && kind != "all")
        return makeError("extensions仅支持base（实时）或all（实时+预报）", ErrorKind::Invalid);
    auto body = fetch(amap::kWeatherPath, {{"city", adcode}, {"extensions", kind}, {"output", "json"}}, kWeatherTexts);
    if (!body) return body.error();
    return WeatherOf(*body, kind);
}

Result<WeatherResponse> WeatherOf(const std::string& body, const std::string& kind) {
    WeatherResponse answer;
    if (auto fault = decodeWeather(body, answer)) {
        const std::string text = "解析JSON失败: " + *fault + ", 响应内容: " + body;
        return failLine(text, text);
    }
    if (answer.Status != "1") {
        const std::string text = refusal(kWeatherTexts, answer.Status, answer.Info, answer.Infocode);
        return failLine(text, text);
    }
    // A decoded answer with status "1" can still hold no reports. "base" needs a live report,
    // while "all" fails when either list is empty.
    if (kind == "base" && answer.Lives.empty()) return makeError("未查询到实时天气数据");
    if (kind == "all" && (answer.Lives.empty() || answer.Forecasts.empty()))
        return makeError("未查询到天气数据（实时/预报）");
    return answer;
}

}  // namespace brivanta::location
