/*
 * Issues and checks HS256 JSON Web Tokens and reads them from requests. GetLoginToken fills the
 * claims from the configuration and signs them; GetClaims takes the token from the request and has
 * ParseToken check its shape, algorithm, signature, claims and dates, in that order. GetUserId
 * prefers claims already stored on the request context and parses the token only when there are
 * none. Signing and checking both take the key from the global configuration at the time of the
 * call, so a changed key invalidates tokens signed with the old one.
 */
#include "utils/auth/jwt.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/logger.hpp"
#include "global/global.hpp"
#include "http/context.hpp"
#include "utils/timer/duration.hpp"
#include "utils/utils.hpp"

namespace brivanta::auth {

namespace {

using Json = nlohmann::ordered_json;

std::string base64Url(std::string_view bytes) {
    // Padded base64 takes 4 characters per started group of 3 bytes: 4 bytes need 8.
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    // Stripping the two '=' then leaves 6.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(n);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// Accepts only the unpadded URL alphabet; '+', '/' and '=' are refused like any other stray
// character.
std::optional<std::string> fromBase64Url(std::string_view text) {
    std::string b64(text);
    for (char& c : b64) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // No byte count encodes to a length of 4k + 1, since one leftover character carries only 6
    // bits.
    if (b64.size() % 4 == 1) return std::nullopt;
    // Six characters get 2 of padding, decode to 6 bytes, and lose 2 again below, which leaves the
    // 4 real ones.
    size_t padding = (4 - b64.size() % 4) % 4;
    b64.append(padding, '=');
    std::string out(3 * b64.size() / 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
    if (n < 0) return std::nullopt;
    out.resize(size_t(n) - padding);  // EVP_DecodeBlock counts the padding bytes too
    return out;
}

std::string signingKey() { return global::config()->jwt.signingKey; }

bool isNumericDate(const nlohmann::json& v) { return v.is_number(); }

// The claims of a verified payload, or nothing when they are not of the expected shape.
std::optional<CustomClaims> readClaims(const nlohmann::json& p) {
    if (!p.is_object()) return std::nullopt;
    CustomClaims c;
    // A missing or null claim leaves the default and counts as success; only a value of another
    // type fails the whole payload.
    auto text = [&](const char* key, std::string& out) {
        auto it = p.find(key);
        if (it == p.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text("UUID", c.Base.UUID) || !text("ID", c.Base.ID) || !text("Account", c.Base.Account) ||
        !text("iss", c.Registered.Issuer))
        return std::nullopt;
    if (auto it = p.find("BufferTime"); it != p.end() && !it->is_null()) {
        if (!it->is_number_integer()) return std::nullopt;
        c.BufferTime = it->get<int64_t>();
    }
    // The JWT standard lets the audience be one string or an array of strings; both end up in the
    // same list.
    if (auto it = p.find("aud"); it != p.end() && !it->is_null()) {
        if (it->is_string()) c.Registered.Audience.push_back(it->get<std::string>());
        else if (it->is_array()) {
            for (const auto& a : *it) {
                if (!a.is_string()) return std::nullopt;
                c.Registered.Audience.push_back(a.get<std::string>());
            }
        } else return std::nullopt;
    }
    // Both dates may be fractional and are rounded down, so 12.9 becomes 12. An absent or null one
    // leaves its slot unset, which ParseToken reads as no limit on that side.
    for (auto [key, slot] : {std::pair{"exp", &c.Registered.ExpiresAt}, std::pair{"nbf", &c.Registered.NotBefore}}) {
        auto it = p.find(key);
        if (it == p.end() || it->is_null()) continue;
        if (!isNumericDate(*it)) return std::nullopt;
        *slot = int64_t(std::floor(it->get<double>()));
    }
    return c;
}

}  // namespace

CustomClaims JWT::CreateClaims(BaseClaims base) const {
    const auto cfg = global::config();
    auto buffer = timer::ParseDuration(cfg->jwt.bufferTime);
    auto expires = timer::ParseDuration(cfg->jwt.expiresTime);
    // A duration that does not parse counts as zero. For the expiry this means a token that
    // ParseToken already finds expired, because exp is then the current second.
    const auto bufferNs = buffer ? *buffer : std::chrono::nanoseconds(0);
    const auto expiresNs = expires ? *expires : std::chrono::nanoseconds(0);
    const auto now = std::chrono::system_clock::now();
    auto seconds = [](auto tp) {
        return std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch()).count();
    };
    CustomClaims c;
    c.Base = std::move(base);
    c.BufferTime = std::chrono::duration_cast<std::chrono::seconds>(bufferNs).count();
    c.Registered.Issuer = cfg->jwt.issuer;
    c.Registered.Audience = {"brivanta"};
    c.Registered.ExpiresAt = seconds(now + std::chrono::duration_cast<std::chrono::system_clock::duration>(expiresNs));
    // Going back a microsecond before cutting to whole seconds puts the start strictly before now:
    // at exactly 100 s it is 99, at 100.4 s it is 100. The token can be used at once.
    c.Registered.NotBefore = seconds(now - std::chrono::microseconds(1));
    return c;
}

Result<std::string> JWT::CreateToken(const CustomClaims& c) const {
    const std::string key = signingKey();
    // An empty key would let anyone sign tokens.
    if (key.empty()) return makeError("jwt signing key is empty");
    // The ordered JSON type writes the claims in the order they are added here. Empty or unset
    // registered claims are left out rather than written as empty values.
    Json payload = Json::object();
    payload["UUID"] = c.Base.UUID;
    payload["ID"] = c.Base.ID;
    payload["Account"] = c.Base.Account;
    payload["BufferTime"] = c.BufferTime;
    if (!c.Registered.Issuer.empty()) payload["iss"] = c.Registered.Issuer;
    if (!c.Registered.Audience.empty()) payload["aud"] = c.Registered.Audience;
    if (c.Registered.ExpiresAt) payload["exp"] = *c.Registered.ExpiresAt;
    if (c.Registered.NotBefore) payload["nbf"] = *c.Registered.NotBefore;
    const std::string signingInput =
        base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(payload.dump());
    return signingInput + "." + base64Url(utils::hmacSha256(key, signingInput));
}

Result<CustomClaims> JWT::ParseToken(const std::string& token) const {
    auto firstDot = token.find('.');
    auto lastDot = token.rfind('.');
    // Exactly two dots are required: "a.b" fails because the first dot is also the last, "a.b.c.d"
    // because the dot after the first is not the last.
    if (firstDot == std::string::npos || firstDot == lastDot || token.find('.', firstDot + 1) != lastDot)
        return makeError(TokenMalformed);
    auto headerText = fromBase64Url(std::string_view(token).substr(0, firstDot));
    auto payloadText = fromBase64Url(std::string_view(token).substr(firstDot + 1, lastDot - firstDot - 1));
    auto signature = fromBase64Url(std::string_view(token).substr(lastDot + 1));
    if (!headerText || !payloadText || !signature) return makeError(TokenMalformed);
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested below.
    auto header = nlohmann::json::parse(*headerText, nullptr, false);
    auto payload = nlohmann::json::parse(*payloadText, nullptr, false);
    if (header.is_discarded() || payload.is_discarded() || !header.is_object() || !payload.is_object())
        return makeError(TokenMalformed);
    // Only HS256 is accepted: never "none", never an algorithm the token chose for itself.
    if (header.value("alg", "") != "HS256") return makeError(TokenInvalid);
    const std::string key = signingKey();
    if (key.empty()) return makeError(TokenInvalid);
    // The signature covers the header and payload exactly as received, up to the last dot;
    // encoding them again could give different text.
    const std::string expected = utils::hmacSha256(key, std::string_view(token).substr(0, lastDot));
    // The lengths must be compared first, as CRYPTO_memcmp reads the same number of bytes from
    // both sides. It takes the same time wherever the bytes differ.
    if (expected.size() != signature->size() || CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
        return makeError(TokenSignatureInvalid);
    auto claims = readClaims(payload);
    if (!claims) return makeError(TokenInvalid);
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Claims are in seconds and the clock in microseconds. With exp 100 the token works until
    // 99.999999 s and is expired at 100 s; with nbf 100 it starts working at exactly 100 s.
    if (claims->Registered.ExpiresAt && nowUs >= *claims->Registered.ExpiresAt * 1000000) return makeError(TokenExpired);
    if (claims->Registered.NotBefore && nowUs < *claims->Registered.NotBefore * 1000000)
        return makeError(TokenNotValidYet);
    return std::move(*claims);
}

// `claims` is filled before signing, so it is overwritten even when CreateToken fails.
Result<std::string> GetLoginToken(const Login& subject, CustomClaims& claims) {
    JWT j = NewJWT();
    claims = j.CreateClaims(BaseClaims{.ID = subject.GetUserId(), .Account = subject.GetAccount()});
    return j.CreateToken(claims);
}

std::string GetToken(const http::Context& c) {
    auto h = c.header("Authorization");
    if (!h) return {};
    std::string_view v = *h;
    // The prefix is optional and matched by exact case; without it the whole header value is the
    // token. A missing header gives an empty token, which ParseToken reports as malformed.
    if (v.rfind("Bearer ", 0) == 0) v.remove_prefix(7);
    return std::string(v);
}

Result<CustomClaims> GetClaims(const http::Context& c) {
    auto claims = NewJWT().ParseToken(GetToken(c));
    if (!claims) {
        log::error("获取用户信息失败,请检查请求头是否存在x-token且claims是否为规定结构", {log::err(claims.error())});
        return claims.error();
    }
    return claims;
}

std::string GetUserId(const http::Context& c) {
    // A request with neither stored claims nor a token that passes gets the id "0", not an error,
    // so callers must treat "0" as nobody.
    if (auto stored = c.getAs<CustomClaims>(kClaimsKey)) return stored->Base.ID;
    auto claims = GetClaims(c);
    return claims ? claims->Base.ID : "0";
}

void ClearToken(http::Context& c) {
    std::string host(c.header("Host").value_or(""));
    // A bracketed IPv6 host loses its brackets and whatever follows them. Otherwise a port is cut
    // only when there is a single colon, as in "host:8080"; several colons mean a bare IPv6
    // address, which is kept whole.
    if (!host.empty() && host.front() == '[') {
        host = host.substr(1, host.find(']') - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        host = host.substr(0, colon);
    }
    unsigned char buf[16];
    bool isIp = inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
    // The cookie's domain is a host name, so it is left empty when the host is an IP address.
    c.setCookie("brivanta-token", "", -1, "/", isIp ? "" : host, false, false);
}

// Reads exp without looking at the signature, so the result says nothing about whether the token
// is genuine; ParseToken decides that.
std::optional<int64_t> UnverifiedExpiry(const std::string& token) {
    auto first = token.find('.'), last = token.rfind('.');
    if (first == std::string::npos || first == last) return std::nullopt;
    auto payload = fromBase64Url(std::string_view(token).substr(first + 1, last - first - 1));
    if (!payload) return std::nullopt;
    auto p = nlohmann::json::parse(*payload, nullptr, false);
    // The order matters: a discarded parse is not an object, and p["exp"] is looked up only once
    // the key is known to exist.
    if (!p.is_object() || !p.contains("exp") || !p["exp"].is_number()) return std::nullopt;
    return int64_t(p["exp"].get<double>());
}

}  // namespace brivanta::auth
