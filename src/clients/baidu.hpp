#pragma once
// Calls to the Baidu AI platform's plant recognition. The base host is the setting
// service-hosts.baidu; the credentials come from baidu-img-classify, read at each call. Both
// calls go through the shared client and its time limits. Neither key nor token ever reaches an
// error text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace brivanta::baidu {

inline constexpr const char* kTokenPath = "/oauth/2.0/token";
inline constexpr const char* kPlantPath = "/rest/2.0/image-classify/v1/plant";

// The service takes an image whose Base64 text is at most 4 MiB: a larger photo could only be
// refused, after travelling there.
inline constexpr size_t kMaxImageBase64 = size_t(4) << 20;
inline constexpr size_t kMaxPhotoBytes = kMaxImageBase64 / 4 * 3;

enum class CallStage { Send, Read };
struct CallFailure {
    CallStage stage;
    std::string cause;  // never holds a credential
};

struct AccessToken {
    std::string token;
    int64_t expiresInSeconds = 0;  // 0 when the answer does not say
};

// A fresh access token (client credentials, form values percent-encoded). Fails when the call
// fails or the answer holds no text "access_token".
Result<AccessToken> FetchAccessToken();

// "image=" + the photo's Base64 (padded), percent-encoded as a query component, + "&baike_num=1";
// built in one buffer, without a Base64 copy of the photo.
std::string RecognitionBody(std::string_view photo);

// POST of `body` to the recognition path with the token as "access_token"; the answer's body,
// whatever its status.
std::variant<std::string, CallFailure> RecognisePlant(std::string body, const std::string& token);

}  // namespace brivanta::baidu
