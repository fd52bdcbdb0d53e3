/*
 * Fetches an access token with the configured key pair, turns a photo into a form body and posts
 * that body with a token. The functions keep no state between them: the caller carries the token
 * from FetchAccessToken to RecognisePlant and the body from RecognitionBody. Error texts of failed
 * sends go through masking first, because the transport error quotes the request URL.
 */
#include "clients/baidu.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "clients/http_client.hpp"
#include "clients/outside_text.hpp"
#include "core/config.hpp"
#include "core/current_config.hpp"
#include "core/json.hpp"

namespace brivanta::baidu {

namespace {

std::string baseUrl() { return outside::withoutTrailingSlashes(core::config()->serviceHosts.baidu); }

// Base64 characters that a query component cannot carry as they are.
bool escaped(char c) { return c == '+' || c == '/' || c == '='; }

// Escaping three characters is enough because Base64 output otherwise holds only letters and
// digits. A '+' (0x2B) becomes "%2B": high half 2, low half 11, which is 'B' in the table.
void appendEscaped(std::string& out, const unsigned char* text, size_t size) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        const char c = char(text[i]);
        if (!escaped(c)) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(hex[text[i] >> 4]);
        out.push_back(hex[text[i] & 15]);
    }
}

}  // namespace

Result<AccessToken> FetchAccessToken() {
    const auto cfg = core::config();
    const auto& keys = cfg->baiduImgClassify;
    httpclient::Request request;
    request.service = "baidu";
    request.method = "POST";
    request.url = baseUrl() + kTokenPath;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "grant_type=client_credentials&client_id=" + httpclient::urlEncode(keys.apiKey) +
                   "&client_secret=" + httpclient::urlEncode(keys.secretKey);
    auto response = httpclient::shared().send(request);
    if (!response)
        return makeError("token call failed: " + outside::maskedCallError(response.error().message, request.url,
                                                                          {keys.apiKey, keys.secretKey}),
                         ErrorKind::Unavailable);
    // With exceptions switched off, a malformed body gives a discarded value, which is no object
    // and so ends in the error below.
    Json answer = Json::parse(response->body, nullptr, false);
    auto token = answer.is_object() ? answer.find("access_token") : answer.end();
    // The status does not decide success, the text token does. The message names the status but
    // quotes nothing of the body.
    if (!answer.is_object() || token == answer.end() || !token->is_string())
        return makeError("token answer (HTTP " + std::to_string(response->status) + ") holds no text access_token");
    // A lifetime sent as a string or a fraction also counts as not given: the token is still
    // returned, with 0.
    auto expires = answer.find("expires_in");
    return AccessToken{token->get<std::string>(),
                       expires != answer.end() && expires->is_number_integer() ? expires->get<int64_t>() : 0};
}

std::string RecognitionBody(std::string_view photo) {
    static constexpr std::string_view head = "image=", tail = "&baike_num=1";
    // Every Base64 character may become three: room for the worst case, touched only as written.
    std::string body;
    // A 4-byte photo makes 2 groups, 8 Base64 characters and at most 24 escaped ones; with the 6
    // of head and 12 of tail that reserves 42.
    body.reserve(head.size() + (photo.size() + 2) / 3 * 4 * 3 + tail.size());
    body.append(head);
    // Encoding a chunk that is no multiple of three would put '=' padding into the middle of the
    // text. 12288 bytes give 16384 characters, and the extra byte of the buffer takes the NUL that
    // EVP_EncodeBlock writes.
    constexpr size_t chunk = 3 * 4096;  // whole groups of three bytes until the last chunk
    unsigned char encoded[chunk / 3 * 4 + 1];
    for (size_t at = 0; at < photo.size(); at += chunk) {
        const size_t n = std::min(chunk, photo.size() - at);
        // The returned length leaves out the closing NUL, so it never reaches the body.
        const int written = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(photo.data() + at), int(n));
        appendEscaped(body, encoded, size_t(written));
    }
    body.append(tail);
    return body;
}

std::variant<std::string, CallFailure> RecognisePlant(std::string body, const std::string& token) {
    httpclient::Request request;
    request.service = "baidu";
    request.method = "POST";
    request.url = baseUrl() + kPlantPath + "?access_token=" + token;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = std::move(body);
    auto response = httpclient::shared().send(request);
    if (!response) {
        const auto& keys = core::config()->baiduImgClassify;
        std::string cause = outside::maskedCallError(response.error().message, request.url,
                                                     {token, keys.apiKey, keys.secretKey});
        // The client reports failures as text only, so the stage is read from the wording. This
        // has to happen before cause is moved into the result.
        const bool read = outside::brokeOffWhileReading(cause);
        return CallFailure{read ? CallStage::Read : CallStage::Send, std::move(cause)};
    }
    return std::move(response->body);
}

}  // namespace brivanta::baidu
