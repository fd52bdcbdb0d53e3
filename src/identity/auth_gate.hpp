#pragma once
// The gates in front of the private and console route groups.
namespace brivanta::http { class Context; }

namespace brivanta::middleware {

// Admits a request with a valid, not signed-out token and leaves its claims in the request.
void AuthMiddleware(http::Context& c);
// After AuthMiddleware: admits only tokens of console accounts (signed in with an account).
void ConsoleMiddleware(http::Context& c);

}  // namespace brivanta::middleware
