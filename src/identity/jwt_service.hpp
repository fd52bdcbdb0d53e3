#pragma once
// The blacklist of signed-out tokens in Redis.
#include <string>

#include "core/result.hpp"

namespace brivanta::service {

class JwtService {
public:
    // Refuses the token from now on. Keeps the user's latest signed-out token under the user's
    // id, and the token itself under its digest, both for jwt.expires-time. Only for tokens
    // whose signature has been verified: the caller checks.
    Status PutBlacklist(const std::string& userId, const std::string& token) const;
    // Whether the token was signed out; an error when the blacklist cannot be read, so that
    // the gate can refuse instead of letting a signed-out token through.
    Result<bool> IsInBlacklist(const std::string& userId, const std::string& token) const;
};

}  // namespace brivanta::service
