#include "identity/auth_gate.hpp"

#include "core/logger.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"

namespace brivanta::middleware {

void AuthMiddleware::operator()(http::Context& c) const {
    const std::string token = auth::GetToken(c);
    if (token.empty()) {
        response::NoAuth(c, "未登录或非法访问");
        return c.abort();
    }
    // The blacklist is asked before the token's own faults are answered (under user "0" when
    // the token does not parse): a signed-out token reads as signed out, even once expired.
    auto claims = auth::GetClaims(c);
    // A verified token is also refused when its user was signed out everywhere after it was
    // issued, or deleted.
    auto listed = claims ? blacklist_->IsInBlacklist(claims->Base.ID, token, auth::issuedAtMicros(*claims))
                         : blacklist_->IsInBlacklist("0", token);
    if (!listed) {
        // Without the blacklist a signed-out token cannot be told apart: refuse, never admit.
        log::error("token blacklist unreadable", {log::err(listed.error())});
        response::Result(c, 503, response::kFailure, nullptr, "服务暂不可用，请稍后重试");
        return c.abort();
    }
    if (*listed) {
        response::NoAuth(c, "未登录或令牌失效");
        return c.abort();
    }
    if (!claims) {
        auth::ClearToken(c);
        const std::string& reason = claims.error().message;
        response::NoAuth(c, reason == auth::kTokenExpired ? "登录过期" : reason);
        return c.abort();
    }
    c.caller = auth::callerOf(*claims);
}

void ConsoleMiddleware(http::Context& c) {
    if (c.caller.verified && c.caller.console()) return;
    response::Result(c, 403, response::kFailure, nullptr, "权限不足");
    c.abort();
}

}  // namespace brivanta::middleware
