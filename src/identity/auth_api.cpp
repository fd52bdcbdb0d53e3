/*
 * Finishes a sign-in with a token, its expiry and the user, or with a failure answer. For accounts
 * the checks run in a fixed order, captcha, lockout, then password, and the outcome goes to
 * answerLogin, which issues the token.
 */
#include "identity/auth_api.hpp"

#include "core/logger.hpp"
#include "http/envelope.hpp"
#include "identity/captcha.hpp"
#include "identity/jwt.hpp"
#include "identity/login_answers.hpp"
#include "identity/login_requests.hpp"
#include "identity/sign_in_lockout.hpp"
#include "identity/user_service.hpp"

namespace brivanta::identity {

void answerLogin(http::Context& c, const Result<User>& user, const http::Failure& failed,
                 const std::source_location& where) {
    if (!user) return http::answerFailure(c, user.error(), failed, where);
    CustomClaims claims;
    auto token = GetLoginToken(user.value(), claims);
    if (!token) {
        log::error("GetToken err", {log::err(token.error())});
        return http::FailWithMsg(c, "GetToken err");
    }
    // claims is read only after GetLoginToken has succeeded. An expiry of 1700000000 goes out as
    // 1700000000000, a missing one as 0.
    http::OkWithData(c, LoginResponse{user.value(), *token,
                                                    claims.Registered.ExpiresAt.value_or(0) * 1000});
}

void answerAccountLogin(const UserService& users, CaptchaAnswers& captchas, const SignInLockout& lockout,
                        http::Context& c, const identity::Login& in) {
    // Checking a captcha removes it.
    if (in.captchaId.empty() || in.captcha.empty() || !captchas.verify(in.captchaId, in.captcha))
        return http::FailWithMsg(c, "验证码错误");
    // A locked account reads like a wrong password: the lock is no oracle either.
    const http::Failure wrong{.message = "用户名不存在或者密码错误", .logged = "登录失败! 用户名不存在或者密码错误!"};
    // Asked before the password, so even the right one is refused while the lock holds, and a
    // refused attempt does not reach lockout.failed.
    if (lockout.locked(in.account)) return answerLogin(c, makeError("too many failed sign-ins of the account"), wrong);
    auto user = users.Login(in.account, in.password);
    // Errors of other kinds leave the lockout untouched: they do not show that the credentials
    // were wrong.
    if (user) lockout.succeeded(in.account);
    else if (user.error().notFound() || user.error().is(ErrorKind::Message)) lockout.failed(in.account);
    answerLogin(c, user, wrong);
}

}  // namespace brivanta::identity
