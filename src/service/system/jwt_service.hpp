#pragma once
// The blacklist of signed-out tokens in Redis.
#include <string>

#include "global/result.hpp"

namespace brivanta::service {

class JwtService {
public:
    // Refuses the token from now on. Keeps the user's latest signed-out token under the user's
    // id, and the token itself under its digest until it has expired.
    Status PutBlacklist(const std::string& userId, const std::string& token) const;
    // True when the token was signed out; a Redis failure reads as "not signed out".
    bool IsInBlacklist(const std::string& userId, const std::string& token) const;
};

}  // namespace brivanta::service
