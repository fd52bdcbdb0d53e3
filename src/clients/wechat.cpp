/*
 * Calls WeChat's server API over HTTP and hands back either the parsed answer or a failure that
 * says at which stage the call ended. The access token is looked up in Redis first; only a missing
 * entry leads to a fetch, whose result is stored for later calls. Answers pass two steps:
 * parseObject demands a JSON object, then functions such as AccessTokenOf apply Refused and check
 * the members. Send errors go through transportFailure, which masks credentials before the text is
 * logged or returned.
 */
#include "clients/wechat.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "clients/http_client.hpp"
#include "clients/outside_json.hpp"
#include "clients/outside_text.hpp"
#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/utf8.hpp"

namespace brivanta::wechat {

namespace {

std::string baseUrl() { return outside::withoutTrailingSlashes(core::config()->serviceHosts.wechat); }

// The client's error names the whole URL, query included: keep only the part before '?',
// then mask the credentials wherever else they might appear.
CallFailure transportFailure(const Error& error, const std::string& url,
                             std::initializer_list<std::string_view> secrets) {
    std::string text = outside::maskedCallError(error.message, url, secrets);
    // The stage is derived from the error text alone: a break while the body was being read gives
    // Read, everything else Send.
    const bool partial = outside::brokeOffWhileReading(text);
    return CallFailure{partial ? CallStage::Read : CallStage::Send, std::move(text)};
}

// The answer as a JSON object.
std::variant<Json, std::string> parseObject(const std::string& body) {
    // The two alternatives are the outcome: Json for success, a string for the cause. Valid JSON
    // that is not an object, such as [] or 42, fails too, so later member lookups work on an
    // object.
    Json parsed;
    if (auto fault = outside::parseAnswer(body, parsed)) return std::move(*fault);
    if (!parsed.is_object()) return std::string("answer is not a JSON object");
    return parsed;
}

std::string textMember(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// errcode/errmsg of an answer for failure texts; 0 and empty when absent.
std::string errorSummary(const Json& obj) {
    long long code = 0;
    if (auto it = obj.find("errcode"); it != obj.end() && it->is_number_integer()) code = it->get<long long>();
    return "errcode=" + std::to_string(code) + ", errmsg=" + textMember(obj, "errmsg");
}

[[nodiscard]] Error failLine(std::string text, ErrorKind kind = ErrorKind::Message) {
    StderrLine(text);
    return makeError(std::move(text), kind);
}

// Unsent or unreadable: WeChat, or the way to it, did not answer. A garbled answer is an answer.
ErrorKind kindOf(CallStage stage) {
    return stage == CallStage::Decode ? ErrorKind::Message : ErrorKind::Unavailable;
}

// The first empty credential of the mini program, named as its setting; empty when both are set.
std::string missingCredential(const config::MiniProgram& mp) {
    if (mp.appId.empty()) return "setting mini-program.app-id is empty";
    if (mp.appSecret.empty()) return "setting mini-program.app-secret is empty";
    return {};
}

// Only the first letter of `method` decides, so it must not be an empty string; the callers pass
// "GET" or "POST".
const char* prefixOf(CallStage stage, const char* method) {
    switch (stage) {
        case CallStage::Send: return method[0] == 'G' ? "Error making GET request: " : "Error making POST request: ";
        case CallStage::Read: return "Error reading response body: ";
        case CallStage::Decode: return "Error unmarshalling JSON: ";
    }
    return "";
}

// A code comes from the client, percent-decoded: bytes that are not text are no code of WeChat's,
// and are not sent.
constexpr const char* kCodeNotText = "the code is not UTF-8 text";

// The phone-number call's own client: not the shared one, with shorter limits.
httpclient::Client& plainClient() {
    static httpclient::Client* client = [] {
        httpclient::Options o;
        o.totalTimeout = std::chrono::seconds(10);
        o.responseHeaderTimeout = std::chrono::seconds(10);
        o.connectTimeout = std::chrono::seconds(5);
        return new httpclient::Client(o);  // lives as long as the process, like the shared one
    }();
    return *client;
}

}  // namespace

void StderrLine(std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line = stamp;
    line.append(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // One write: lines from concurrent tasks do not interleave.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        // write may take only part of the line, hence the loop. On an error or zero bytes the rest
        // of the line is dropped and the caller is not told.
        if (n <= 0) break;
        done += size_t(n);
    }
}

std::string FormEncodeSorted(std::vector<std::pair<std::string, std::string>> pairs) {
    // Stable, so pairs with equal keys keep the order given. Code2Session's appid, secret,
    // js_code, grant_type come out as appid, grant_type, js_code, secret.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto escape = [](const std::string& s) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string out;
        // Unsigned, because a byte above 0x7F held in a signed char would be negative and index
        // outside `hex`. Example: '/' is 0x2F, so hex[2] and hex[15] give %2F.
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(char(c));
            else if (c == ' ') out.push_back('+');
            else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
        return out;
    };
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += escape(k) + "=" + escape(v);
    }
    return out;
}

// Only the shape is judged here. A well-formed refusal comes back as a WxCode2SessionResp with its
// ErrCode set, so callers must look at ErrCode before using OpenId or SessionKey.
std::variant<WxCode2SessionResp, CallFailure> DecodeCode2Session(const std::string& body) {
    auto parsed = parseObject(body);
    if (auto* cause = std::get_if<std::string>(&parsed)) return CallFailure{CallStage::Decode, *cause};
    const Json& obj = std::get<Json>(parsed);
    WxCode2SessionResp out;
    // Each key is paired with a pointer to the field of `out` it fills. A null leaves the field
    // empty; a number or an object there ends the decoding.
    for (auto [key, member] : {std::pair{"session_key", &out.SessionKey}, std::pair{"unionid", &out.UnionId},
                               std::pair{"openid", &out.OpenId}, std::pair{"errmsg", &out.ErrMsg}}) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) continue;
        if (!it->is_string()) return CallFailure{CallStage::Decode, std::string("member \"") + key + "\" is not a text"};
        *member = it->get<std::string>();
    }
    if (auto it = obj.find("errcode"); it != obj.end() && !it->is_null()) {
        bool fits = it->is_number_integer();
        // An unsigned value must be compared as unsigned: 18446744073709551615 read as int64_t
        // would turn into -1 and pass the range check, while here it is above 2147483647 and
        // fails.
        if (fits) {
            // Signed and unsigned integers both land here; compare without overflow.
            if (it->is_number_unsigned()) fits = it->get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max());
            else {
                auto v = it->get<int64_t>();
                fits = v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
            }
        }
        if (!fits) return CallFailure{CallStage::Decode, "member \"errcode\" is not a 32-bit integer"};
        out.ErrCode = int32_t(it->get<int64_t>());
    }
    return out;
}

// Both local checks come before the request, so a missing setting or a code that is not text costs
// no network call.
std::variant<WxCode2SessionResp, CallFailure> Code2Session(const std::string& code) {
    const auto cfg = core::config();
    // Without credentials WeChat can only refuse: say which setting is missing instead.
    if (auto missing = missingCredential(cfg->miniProgram); !missing.empty())
        return CallFailure{CallStage::Send, std::move(missing)};
    if (!isUtf8(code)) return CallFailure{CallStage::Send, kCodeNotText};
    const std::string url = baseUrl() + kCode2SessionPath + "?" +
                            FormEncodeSorted({{"appid", cfg->miniProgram.appId},
                                              {"secret", cfg->miniProgram.appSecret},
                                              {"js_code", code},
                                              {"grant_type", "authorization_code"}});
    httpclient::Request request;
    request.service = "wechat";
    request.url = url;
    auto response = httpclient::shared().send(request);
    if (!response) return transportFailure(response.error(), url, {cfg->miniProgram.appSecret});

    return DecodeCode2Session(response->body);
}

Client::Client(std::shared_ptr<clients::RedisClient> redis) : redis_(std::move(redis)) {}

// A missing connection or a failed lookup ends the call as Unavailable; only a lookup that worked
// and found nothing goes on to WeChat.
Result<std::string> Client::GetMiniAccessToken() const {
    if (!redis_)
        return failLine("Error getting access token from Redis: redis is not connected", ErrorKind::Unavailable);
    auto cached = redis_->get(kAccessTokenKey);
    if (!cached)
        return failLine("Error getting access token from Redis: " + cached.error().message, ErrorKind::Unavailable);
    // Two layers: the outer result says whether Redis answered, the inner optional whether the key
    // exists. The token is behind both, hence the double dereference.
    if (cached->has_value()) return **cached;

    const auto cfg = core::config();
    if (auto missing = missingCredential(cfg->miniProgram); !missing.empty())
        return failLine("Error getting access token: " + missing);
    // The values go in as they stand: this call is made exactly so, without escaping.
    const std::string url = baseUrl() + kAccessTokenPath + "?grant_type=client_credential&appid=" +
                            cfg->miniProgram.appId + "&secret=" + cfg->miniProgram.appSecret;
    httpclient::Request request;
    request.service = "wechat";
    request.url = url;
    auto response = httpclient::shared().send(request);
    if (!response) {
        auto f = transportFailure(response.error(), url, {cfg->miniProgram.appSecret});
        return failLine(prefixOf(f.stage, "GET") + f.cause, kindOf(f.stage));
    }
    auto parsed = parseObject(response->body);
    if (auto* cause = std::get_if<std::string>(&parsed)) return failLine("Error unmarshalling JSON: " + *cause);
    auto answer = AccessTokenOf(std::get<Json>(parsed));
    // This error is passed on without a line on standard error here; GetUserPhoneNumber writes one
    // when it receives it.
    if (!answer) return answer.error();

    // Exactly expires_in seconds, fractions dropped. A token that is already due is handed
    // out but not stored: an entry without expiry would outlive it.
    const double seconds = std::floor(answer->seconds);
    if (seconds >= 1) {
        // The cap comes before the cast because converting a double too large for int64_t is
        // undefined. An expires_in of 1e30 is stored with 2147483647 seconds, 7200.9 with 7200.
        const auto ttl = std::chrono::seconds(int64_t(std::min(seconds, double(std::numeric_limits<int32_t>::max()))));
        (void)redis_->set(kAccessTokenKey, answer->token, ttl);  // a failed store only costs a refetch
    }
    return std::move(answer->token);
}

// Strict about the type: the text "0" or the number 0.0 counts as a refusal, because only an
// integer zero, null or absence means success.
bool Refused(const Json& answer) {
    auto it = answer.find("errcode");
    if (it == answer.end() || it->is_null()) return false;
    return !it->is_number_integer() || it->get<int64_t>() != 0;
}

// Refused is asked as well as the members, so a token beside a non-zero errcode is not accepted.
// The lifetime must be a JSON number: "7200" in quotes fails. The error quotes errcode and errmsg,
// not the token.
Result<AccessTokenAnswer> AccessTokenOf(const Json& obj) {
    auto token = obj.find("access_token");
    auto expires = obj.find("expires_in");
    if (Refused(obj) || token == obj.end() || !token->is_string() || expires == obj.end() || !expires->is_number())
        return makeError("微信接口未返回access_token: " + errorSummary(obj));
    return AccessTokenAnswer{token->get<std::string>(), expires->get<double>()};
}

// `obj` is const, and operator[] on a const object must not be given a key that is absent. Hence
// the order of the conditions and the contains() test before each [].
Result<std::string> PhoneNumberOf(const Json& obj) {
    auto info = obj.find("phone_info");
    if (Refused(obj) || info == obj.end() || !info->is_object() || !info->contains("phoneNumber") ||
        !(*info)["phoneNumber"].is_string()) {
        std::string errcode = obj.contains("errcode") ? obj["errcode"].dump() : "0";
        std::string errmsg = obj.contains("errmsg") && obj["errmsg"].is_string() ? obj["errmsg"].get<std::string>() : "";
        return makeError("微信接口未返回手机号: errcode=" + errcode + ", errmsg=" + errmsg);
    }
    return (*info)["phoneNumber"].get<std::string>();
}

Result<std::string> Client::RenewMiniAccessToken(const std::string& rejected) const {
    if (redis_) {
        auto cached = redis_->get(kAccessTokenKey);
        // Tasks refused with the same old token may come here one after another. The first drops
        // it and stores a new one; the next finds a different token, keeps it and gets it from the
        // cache without another fetch.
        if (cached && cached->has_value() && **cached == rejected) (void)redis_->del({kAccessTokenKey});
    }
    return GetMiniAccessToken();
}

// A non-zero errcode is an ordinary answer here and the token is not renewed; the caller applies
// Refused or reads the code itself.
std::variant<Json, CallFailure> PostWithToken(httpclient::Client& client, std::string_view path,
                                              const std::string& accessToken, const Json& body) {
    httpclient::Request request;
    request.service = "wechat";
    request.method = "POST";
    request.url = baseUrl() + std::string(path) + "?access_token=" + accessToken;
    request.headers = {{"Content-Type", "application/json"}};
    try {
        request.body = body.dump();
    } catch (const Json::type_error&) {
        // Client text that is not UTF-8 cannot be a code, a content or an id WeChat knows.
        return CallFailure{CallStage::Send, "the request holds text that is not UTF-8"};
    }
    auto response = client.send(request);
    if (!response) return transportFailure(response.error(), request.url, {accessToken});
    auto parsed = parseObject(response->body);
    if (auto* cause = std::get_if<std::string>(&parsed)) return CallFailure{CallStage::Decode, *cause};
    return std::get<Json>(std::move(parsed));
}

// The code is checked first so that a bad one does not cost a token lookup. The object is returned
// even when it holds an errcode; PhoneNumberOf tells a refusal from a number.
Result<Json> Client::GetUserPhoneNumber(const std::string& code) const {
    if (!isUtf8(code)) return failLine(std::string("Error making POST request: ") + kCodeNotText);
    auto token = GetMiniAccessToken();
    if (!token) return failLine("Error getting access token: " + token.error().message, token.error().kind);
    auto answer = PostWithToken(plainClient(), kPhoneNumberPath, *token, Json{{"code", code}});
    if (auto* f = std::get_if<CallFailure>(&answer))
        return failLine(prefixOf(f->stage, "POST") + f->cause, kindOf(f->stage));
    return std::get<Json>(std::move(answer));
}

}  // namespace brivanta::wechat
