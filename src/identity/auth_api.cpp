#include "identity/auth_api.hpp"

#include "core/logger.hpp"
#include "http/envelope.hpp"
#include "identity/captcha.hpp"
#include "identity/jwt.hpp"
#include "identity/login_answers.hpp"
#include "identity/login_requests.hpp"
#include "identity/user_service.hpp"

namespace brivanta::api {

void answerLogin(http::Context& c, const Result<model::User>& user, const http::Failure& failed,
                 const std::source_location& where) {
    if (!user) return http::answerFailure(c, user.error(), failed, where);
    auth::CustomClaims claims;
    auto token = auth::GetLoginToken(user.value(), claims);
    if (!token) {
        log::error("GetToken err", {log::err(token.error())});
        return response::FailWithMsg(c, "GetToken err");
    }
    response::OkWithData(c, response::LoginResponse{user.value(), *token,
                                                    claims.Registered.ExpiresAt.value_or(0) * 1000});
}

void answerAccountLogin(const service::UserService& users, utils::CaptchaAnswers& captchas, http::Context& c,
                        const request::Login& in) {
    // Checking a captcha removes it.
    if (in.captchaId.empty() || in.captcha.empty() || !captchas.verify(in.captchaId, in.captcha))
        return response::FailWithMsg(c, "验证码错误");
    answerLogin(c, users.Login(in.account, in.password),
                {.message = "用户名不存在或者密码错误", .logged = "登录失败! 用户名不存在或者密码错误!"});
}

}  // namespace brivanta::api
