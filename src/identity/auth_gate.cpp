#include "identity/auth_gate.hpp"

#include "core/logger.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"

namespace brivanta::middleware {

void AuthMiddleware(http::Context& c) {
    const std::string token = auth::GetToken(c);
    if (token.empty()) {
        response::NoAuth(c, "未登录或非法访问");
        return c.abort();
    }
    auto listed = service::JwtService{}.IsInBlacklist(auth::GetUserId(c), token);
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
    auto claims = auth::NewJWT().ParseToken(token);
    if (!claims) {
        auth::ClearToken(c);
        const std::string& reason = claims.error().message;
        response::NoAuth(c, reason == auth::TokenExpired ? "登录过期" : reason);
        return c.abort();
    }
    c.set(auth::kClaimsKey, std::move(claims).value());
}

void ConsoleMiddleware(http::Context& c) {
    const auto* claims = c.getAs<auth::CustomClaims>(auth::kClaimsKey);
    if (claims && !claims->Base.Account.empty()) return;
    response::Result(c, 403, response::kFailure, nullptr, "权限不足");
    c.abort();
}

}  // namespace brivanta::middleware
