#pragma once
// Who calls a route: what the auth gate verified of the caller's token. Handlers read the
// caller from here instead of the token.
#include <cstdint>
#include <optional>
#include <string>

namespace brivanta::http {

struct Caller {
    bool verified = false;  // the gate admitted the caller's token
    std::string id = "0";   // the user's id
    std::string account;    // empty for mini-program users
    std::string tokenId;    // the token's own id
    std::optional<int64_t> expiresAt;  // seconds since the epoch
    // Signed in with account and password: a console account.
    bool console() const { return !account.empty(); }
};

}  // namespace brivanta::http
