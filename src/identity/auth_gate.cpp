#include "identity/auth_gate.hpp"

#include "core/logger.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"

namespace brivanta::identity {

void AuthMiddleware::operator()(http::Context& c) const {
    const std::string token = GetToken(c);
    if (token.empty()) {
        http::NoAuth(c, "未登录或非法访问");
        return c.abort();
    }
    // The blacklist is asked before the token's own faults are answered (under user "0" when
    // the token does not parse): a signed-out token reads as signed out, even once expired.
    auto claims = GetClaims(c);
    // A verified token is also refused when its user was signed out everywhere after it was
    // issued, or deleted.
    auto listed = claims ? blacklist_->IsInBlacklist(claims->Base.ID, token, issuedAtMicros(*claims))
                         : blacklist_->IsInBlacklist("0", token);
    if (!listed) {
        // Without the blacklist a signed-out token cannot be told apart: refuse, never admit.
        log::error("token blacklist unreadable", {log::err(listed.error())});
        http::Envelope(c, 503, http::kFailure, nullptr, "服务暂不可用，请稍后重试");
        return c.abort();
    }
    if (*listed) {
        http::NoAuth(c, "未登录或令牌失效");
        return c.abort();
    }
    if (!claims) {
        ClearToken(c);
        const std::string& reason = claims.error().message;
        http::NoAuth(c, reason == kTokenExpired ? "登录过期" : reason);
        return c.abort();
    }
    c.caller = callerOf(*claims);
}

void ConsoleMiddleware(http::Context& c) {
    if (c.caller.verified && c.caller.console()) return;
    http::Envelope(c, 403, http::kFailure, nullptr, "权限不足");
    c.abort();
}

}  // namespace brivanta::identity
