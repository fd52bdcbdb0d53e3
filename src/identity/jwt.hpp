#pragma once
// Signed tokens (JWS compact form, HS256) carrying who signed in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace brivanta::http {
class Context;
struct Caller;
}

namespace brivanta::identity {

struct BaseClaims {
    std::string UUID = "00000000-0000-0000-0000-000000000000";
    std::string ID;       // the user's id
    std::string Account;  // empty for mini-program users
};

struct RegisteredClaims {
    std::string Issuer;
    std::vector<std::string> Audience;
    std::optional<int64_t> ExpiresAt;  // seconds since the epoch
    std::optional<int64_t> NotBefore;
};

struct CustomClaims {
    BaseClaims Base;
    int64_t BufferTime = 0;  // seconds
    RegisteredClaims Registered;
    // When the token was made, in microseconds since the epoch ("IssuedAtMicros"): sessions
    // ended within the second a token was issued in are told apart by it. Absent from tokens
    // made before it was added.
    std::optional<int64_t> IssuedAtMicros;
};

// The earliest moment the token may have been made, in microseconds since the epoch: its
// IssuedAtMicros, else the start of its not-before second, else 0.
int64_t issuedAtMicros(const CustomClaims& claims);

// Token errors; their texts are what the gate answers.
inline constexpr const char* kTokenExpired = "token已过期";
inline constexpr const char* kTokenNotValidYet = "token尚未激活";
inline constexpr const char* kTokenMalformed = "这不是一个token";
inline constexpr const char* kTokenSignatureInvalid = "无效签名";
inline constexpr const char* kTokenInvalid = "无法处理此token";

// A sign-in subject.
class SignInSubject {
public:
    virtual ~SignInSubject() = default;
    virtual std::string GetAccount() const = 0;
    virtual std::string GetUserId() const = 0;
};

// Signs and verifies with jwt.signing-key, read at each call.
class JWT {
public:
    CustomClaims CreateClaims(BaseClaims base) const;
    Result<std::string> CreateToken(const CustomClaims& claims) const;
    Result<CustomClaims> ParseToken(const std::string& token) const;
    // The claims of a token signed with our key, whether or not its times hold (sign-out
    // records only tokens this server issued).
    Result<CustomClaims> VerifySignature(const std::string& token) const;
};

inline JWT NewJWT() { return JWT{}; }

// A token for the subject, and the claims it carries.
Result<std::string> GetLoginToken(const SignInSubject& subject, CustomClaims& claims);

// The Authorization header, without a leading "Bearer ".
std::string GetToken(const http::Context& c);
Result<CustomClaims> GetClaims(const http::Context& c);
// The current user's id; "0" without a valid token.
std::string GetUserId(const http::Context& c);
// Tells the client to delete its token cookie; the cookie's domain is the Host header's
// name only when that is a plain host name.
void ClearToken(http::Context& c);

// The caller that verified claims name.
http::Caller callerOf(const CustomClaims& claims);

}  // namespace brivanta::identity
