#pragma once
// The gates in front of the private and console route groups.
namespace brivanta::http { class Context; }
namespace brivanta::identity { class JwtService; }

namespace brivanta::identity {

// Admits a request with a valid, not signed-out token and leaves its claims in the request.
class AuthMiddleware {
public:
    // `blacklist` outlives every request the gate sees.
    explicit AuthMiddleware(const JwtService& blacklist) : blacklist_(&blacklist) {}
    void operator()(http::Context& c) const;

private:
    const JwtService* blacklist_;
};

// After AuthMiddleware: admits only tokens of console accounts (signed in with an account).
void ConsoleMiddleware(http::Context& c);

}  // namespace brivanta::identity
