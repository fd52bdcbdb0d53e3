/*
 * Makes HS256-signed tokens and turns received ones back into claims. At sign-in the claims are
 * built from the configuration and the clock, written as JSON, encoded and signed. For a request
 * the token comes from the Authorization header, its signature is checked, its payload is read
 * into typed claims, and only then are its times compared with the clock. The key is read from the
 * current configuration at each call, so changing it makes tokens signed with the old one fail.
 */
#include "identity/jwt.hpp"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/current_config.hpp"
#include "core/duration.hpp"
#include "core/logger.hpp"
#include "core/utils.hpp"
#include "http/context.hpp"
#include "identity/host_name.hpp"

namespace brivanta::identity {

namespace {

using Json = nlohmann::ordered_json;

std::string base64Url(std::string_view bytes) {
    // Rounds up to whole groups of three: 4 bytes give 4 * ((4 + 2) / 3) = 8 characters, and
    // dropping the two '=' leaves 6. EVP_EncodeBlock also writes a closing NUL, which lands on the
    // string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(n);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::optional<std::string> fromBase64Url(std::string_view text) {
    std::string b64(text);
    for (char& c : b64) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // A single leftover character holds 6 bits, too few for a byte, so no encoding has this
    // length.
    if (b64.size() % 4 == 1) return std::nullopt;
    // The outer % 4 turns 4 into 0 when the groups are full: 8 characters need no padding, 6 need
    // 2. Those 6 are then decoded as 8 into 6 bytes, and taking off the 2 leaves 4.
    size_t padding = (4 - b64.size() % 4) % 4;
    b64.append(padding, '=');
    std::string out(3 * b64.size() / 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
    if (n < 0) return std::nullopt;
    out.resize(size_t(n) - padding);  // EVP_DecodeBlock counts the padding bytes too
    // The last character may carry bits no byte uses, which the decoder ignores: only the one
    // spelling the bytes have is accepted, so that no other text passes for a signed token.
    if (base64Url(out) != text) return std::nullopt;
    return out;
}

// Returned by value, so the key stays usable after the configuration object is let go.
std::string signingKey() { return core::config()->jwt.signingKey; }

bool isNumericDate(const nlohmann::json& v) { return v.is_number(); }

// The claims of a verified payload, or nothing when they are not of the expected shape.
std::optional<CustomClaims> readClaims(const nlohmann::json& p) {
    if (!p.is_object()) return std::nullopt;
    CustomClaims c;
    // A missing or null claim keeps the field's default and counts as success; only a value of
    // another type fails the whole payload.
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
    if (auto it = p.find("IssuedAtMicros"); it != p.end() && !it->is_null()) {
        if (!it->is_number_integer()) return std::nullopt;
        c.IssuedAtMicros = it->get<int64_t>();
    }
    // The JWT standard allows one string or an array of strings here; both end up as a list.
    if (auto it = p.find("aud"); it != p.end() && !it->is_null()) {
        if (it->is_string()) c.Registered.Audience.push_back(it->get<std::string>());
        else if (it->is_array()) {
            for (const auto& a : *it) {
                if (!a.is_string()) return std::nullopt;
                c.Registered.Audience.push_back(a.get<std::string>());
            }
        } else return std::nullopt;
    }
    // Both dates may carry a fraction, which is floored to whole seconds: 1700000000.9 becomes
    // 1700000000.
    for (auto [key, slot] : {std::pair{"exp", &c.Registered.ExpiresAt}, std::pair{"nbf", &c.Registered.NotBefore}}) {
        auto it = p.find(key);
        if (it == p.end() || it->is_null()) continue;
        if (!isNumericDate(*it)) return std::nullopt;
        // Beyond this the microsecond comparison would overflow; no issued token comes near.
        const double seconds = it->get<double>();
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return std::nullopt;
        *slot = int64_t(std::floor(seconds));
    }
    return c;
}

}  // namespace

CustomClaims JWT::CreateClaims(BaseClaims base) const {
    const auto cfg = core::config();
    // A duration that cannot be parsed counts as zero. For expiresTime that puts exp in the
    // current second, so ParseToken already finds the token expired.
    auto buffer = timer::ParseDuration(cfg->jwt.bufferTime);
    auto expires = timer::ParseDuration(cfg->jwt.expiresTime);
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
    // One microsecond back, then cut to whole seconds, so nbf is never later than now: a token
    // made at 100.5 s gets 100, one made at exactly 100 s gets 99.
    c.Registered.NotBefore = seconds(now - std::chrono::microseconds(1));
    c.IssuedAtMicros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    return c;
}

// Falling back to the start of the second makes the token look older, not newer. Compared with a
// sign-out time from later in that second, it therefore counts as issued before it.
int64_t issuedAtMicros(const CustomClaims& claims) {
    if (claims.IssuedAtMicros) return *claims.IssuedAtMicros;
    return claims.Registered.NotBefore.value_or(0) * 1000000;
}

Result<std::string> JWT::CreateToken(const CustomClaims& c) const {
    const std::string key = signingKey();
    // An empty key would let anyone sign tokens.
    if (key.empty()) return makeError("jwt signing key is empty");
    Json payload = Json::object();
    payload["UUID"] = c.Base.UUID;
    payload["ID"] = c.Base.ID;
    payload["Account"] = c.Base.Account;
    payload["BufferTime"] = c.BufferTime;
    // Unset optional claims are left out instead of written as null; readClaims treats both the
    // same.
    if (!c.Registered.Issuer.empty()) payload["iss"] = c.Registered.Issuer;
    if (!c.Registered.Audience.empty()) payload["aud"] = c.Registered.Audience;
    if (c.Registered.ExpiresAt) payload["exp"] = *c.Registered.ExpiresAt;
    if (c.Registered.NotBefore) payload["nbf"] = *c.Registered.NotBefore;
    if (c.IssuedAtMicros) payload["IssuedAtMicros"] = *c.IssuedAtMicros;
    // The signature covers the encoded text, dot included, so VerifySignature can check the
    // received characters without serialising the JSON again.
    const std::string signingInput =
        base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(payload.dump());
    return signingInput + "." + base64Url(core::hmacSha256(key, signingInput));
}

Result<CustomClaims> JWT::VerifySignature(const std::string& token) const {
    auto firstDot = token.find('.');
    auto lastDot = token.rfind('.');
    // Accepts exactly two dots: the first and last must differ, and the next one after the first
    // must be the last.
    if (firstDot == std::string::npos || firstDot == lastDot || token.find('.', firstDot + 1) != lastDot)
        return makeError(kTokenMalformed, ErrorKind::Invalid);
    auto headerText = fromBase64Url(std::string_view(token).substr(0, firstDot));
    auto payloadText = fromBase64Url(std::string_view(token).substr(firstDot + 1, lastDot - firstDot - 1));
    auto signature = fromBase64Url(std::string_view(token).substr(lastDot + 1));
    if (!headerText || !payloadText || !signature) return makeError(kTokenMalformed, ErrorKind::Invalid);
    // With exceptions turned off, bad JSON comes back as a discarded value, which the check below
    // turns into an error.
    auto header = nlohmann::json::parse(*headerText, nullptr, false);
    auto payload = nlohmann::json::parse(*payloadText, nullptr, false);
    if (header.is_discarded() || payload.is_discarded() || !header.is_object() || !payload.is_object())
        return makeError(kTokenMalformed, ErrorKind::Invalid);
    // Only HS256 is accepted: never "none", never an algorithm the token chose for itself.
    // The header is the sender's: a non-text "alg" must not reach a typed read.
    auto alg = header.find("alg");
    if (alg == header.end() || !alg->is_string() || alg->get_ref<const std::string&>() != "HS256")
        return makeError(kTokenInvalid, ErrorKind::Invalid);
    const std::string key = signingKey();
    if (key.empty()) return makeError(kTokenInvalid, ErrorKind::Invalid);
    const std::string expected = core::hmacSha256(key, std::string_view(token).substr(0, lastDot));
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence
    // the size test first.
    if (expected.size() != signature->size() || CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
        return makeError(kTokenSignatureInvalid, ErrorKind::Invalid);
    // Claims are read only once the signature holds, so a payload of the wrong shape here was
    // signed with the current key.
    auto claims = readClaims(payload);
    if (!claims) return makeError(kTokenInvalid, ErrorKind::Invalid);
    return std::move(*claims);
}

Result<CustomClaims> JWT::ParseToken(const std::string& token) const {
    auto claims = VerifySignature(token);
    if (!claims) return claims;
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The exp second itself is already too late, while the nbf second is already valid: with exp
    // 100 the token is refused from 100.000000 s on.
    if (claims->Registered.ExpiresAt && nowUs >= *claims->Registered.ExpiresAt * 1000000)
        return makeError(kTokenExpired, ErrorKind::Invalid);
    if (claims->Registered.NotBefore && nowUs < *claims->Registered.NotBefore * 1000000)
        return makeError(kTokenNotValidYet, ErrorKind::Invalid);
    return claims;
}

// claims is assigned before signing, so it is filled even when CreateToken fails.
Result<std::string> GetLoginToken(const SignInSubject& subject, CustomClaims& claims) {
    JWT j = NewJWT();
    claims = j.CreateClaims(BaseClaims{.ID = subject.GetUserId(), .Account = subject.GetAccount()});
    return j.CreateToken(claims);
}

// The prefix is matched with its exact case and one space; any other value is returned whole.
// Without the header the result is empty, which VerifySignature refuses as malformed because it
// has no dots.
std::string GetToken(const http::Context& c) {
    auto h = c.header("Authorization");
    if (!h) return {};
    std::string_view v = *h;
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
    // A caller already marked verified is taken as it stands, which saves parsing the token again.
    // Otherwise a failure is logged by GetClaims.
    if (c.caller.verified) return c.caller.id;
    auto claims = GetClaims(c);
    return claims ? claims->Base.ID : "0";
}

// Sets verified without checking anything, and GetUserId relies on that mark, so pass only claims
// that came from a successful token check.
http::Caller callerOf(const CustomClaims& claims) {
    return {.verified = true, .id = claims.Base.ID, .account = claims.Base.Account, .tokenId = claims.Base.UUID,
            .expiresAt = claims.Registered.ExpiresAt};
}

void ClearToken(http::Context& c) {
    const auto domain = CookieDomain(c.header("Host").value_or(""));
    c.setCookie("brivanta-token", "", -1, "/", domain.value_or(""), false, false);
}

}  // namespace brivanta::identity
