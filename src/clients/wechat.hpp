#pragma once
// Calls to the WeChat server API of the mini program. The base host is the setting
// service-hosts.wechat; credentials come from the mini-program section, read at each call.
// Neither the app secret, a session key nor an access token ever reaches a log or an error text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace brivanta::httpclient { class Client; }
namespace brivanta::clients { class RedisClient; }

namespace brivanta::wechat {

// Redis key of the cached access token; one entry for the whole system.
inline constexpr const char* kAccessTokenKey = "kelu_mini_access_token";

inline constexpr const char* kCode2SessionPath = "/sns/jscode2session";
inline constexpr const char* kAccessTokenPath = "/cgi-bin/token";
inline constexpr const char* kPhoneNumberPath = "/wxa/business/getuserphonenumber";

// The code-to-session answer. Unknown keys are ignored, missing (or null) ones stay empty.
struct WxCode2SessionResp {
    std::string SessionKey;  // session_key
    std::string UnionId;     // unionid
    std::string OpenId;      // openid
    int32_t ErrCode = 0;     // errcode: 0 or absent on success
    std::string ErrMsg;      // errmsg
};

// Where a call went wrong: the request never got an answer, the answer could not be read,
// or it was not JSON of the expected shape.
enum class CallStage { Send, Read, Decode };
struct CallFailure {
    CallStage stage;
    std::string cause;  // never holds a credential
};

// The code-to-session answer's body read; an errcode that is not a 32-bit integer is a Decode
// failure.
std::variant<WxCode2SessionResp, CallFailure> DecodeCode2Session(const std::string& body);

// GET /sns/jscode2session through the shared client: appid, secret, js_code and grant_type
// form-encoded with the keys in alphabetical order. The code is sent as it is, even empty.
std::variant<WxCode2SessionResp, CallFailure> Code2Session(const std::string& code);

// The calls that need the access token, which is cached in Redis for the whole system.
class Client {
public:
    // `redis` may be null (unreachable at start): every call that needs the token then fails.
    explicit Client(std::shared_ptr<clients::RedisClient> redis);

    // The access token: the cached one, else a fresh one from /cgi-bin/token (shared client),
    // stored for exactly its expires_in seconds. Failures around Redis and the fetch are written
    // to standard error as one dated line; an answer without a text access_token and a numeric
    // expires_in stores nothing and fails.
    Result<std::string> GetMiniAccessToken() const;
    // A fresh access token after WeChat refused `rejected`: the cached entry is dropped unless
    // it already holds another token (renewed meanwhile), then GetMiniAccessToken.
    Result<std::string> RenewMiniAccessToken(const std::string& rejected) const;

    // POST /wxa/business/getuserphonenumber with {"code": code} through a plain client of its
    // own; the answer as a JSON object. Every failure (access token, transport, reading,
    // decoding) is written to standard error as one dated line.
    Result<Json> GetUserPhoneNumber(const std::string& code) const;

private:
    std::shared_ptr<clients::RedisClient> redis_;
};

// What a token answer holds: the token and its lifetime in whole seconds.
struct AccessTokenAnswer {
    std::string token;
    double seconds = 0;
};
// The token of /cgi-bin/token's answer; fails when the answer carries a non-zero errcode or lacks
// a text access_token and a numeric expires_in.
Result<AccessTokenAnswer> AccessTokenOf(const Json& answer);

// The phone number of /wxa/business/getuserphonenumber's answer; fails when the answer carries a
// non-zero errcode or no text phone_info.phoneNumber.
Result<std::string> PhoneNumberOf(const Json& answer);

// True when the answer carries an errcode (not null) other than the integer 0: WeChat refused,
// whatever else the answer holds.
bool Refused(const Json& answer);

// A JSON POST to a path of the API with the access token as the query key "access_token"
// (inserted as it stands); the answer decoded as a JSON object. A body holding text that is not
// UTF-8 is not sent (a Send failure).
std::variant<Json, CallFailure> PostWithToken(httpclient::Client& client, std::string_view path,
                                              const std::string& accessToken, const Json& body);

// "application/x-www-form-urlencoded" text of the pairs, keys in alphabetical order
// (space as '+', everything but letters, digits and "-_.~" percent-encoded).
std::string FormEncodeSorted(std::vector<std::pair<std::string, std::string>> pairs);

// Writes one line to standard error, prefixed by the local date and time
// ("2006/01/02 15:04:05 text").
void StderrLine(std::string_view text);

}  // namespace brivanta::wechat
