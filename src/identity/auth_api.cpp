#include "identity/auth_api.hpp"

#include "core/logger.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "identity/captcha.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"
#include "identity/login_answers.hpp"
#include "identity/login_requests.hpp"
#include "identity/user_service.hpp"

namespace brivanta::api {

AuthApi::AuthApi(const service::UserService& users, const service::JwtService& blacklist,
                 utils::CaptchaAnswers& captchas)
    : users_(users), blacklist_(blacklist), captchas_(captchas) {}

void AuthApi::Login(http::Context& c) const {
    request::Login req;
    if (auto st = http::bindJson(c, req); !st) return response::FailWithMsg(c, st.error().message);
    // A captcha admits one attempt: checking removes it, right or wrong.
    if (req.captchaId.empty() || req.captcha.empty() || !captchas_.verify(req.captchaId, req.captcha))
        return response::FailWithMsg(c, "验证码错误");
    issueToken(c, users_.Login(req.account, req.password),
               {.message = "用户名不存在或者密码错误", .logged = "登录失败! 用户名不存在或者密码错误!"});
}

void AuthApi::Captcha(http::Context& c) const {
    http::answer(c, utils::GenerateCaptcha(captchas_), {.message = "GenerateCaptcha err"},
                 [](utils::CaptchaImage& image) { return toJson(response::CaptchaRes{image.id, image.dataUrl}); });
}

void AuthApi::Logout(http::Context& c) const {
    auto st = blacklist_.SignOut(auth::GetToken(c));
    if (st) auth::ClearToken(c);
    http::answer(c, st, "登出成功", {.message = "登出失败", .logged = "登出失败!"});
}

void AuthApi::MiniLogin(http::Context& c) const {
    issueToken(c, users_.MiniLogin(c.query("code")), {.message = "登录失败", .logged = "登录失败!"});
}

void AuthApi::GetPhone(http::Context& c) const {
    http::answer(c, users_.LoginByPhone(c.query("code"), c.query("openId"), auth::GetUserId(c)),
                 {.message = "登录失败", .logged = "登录失败!"}, [](model::User& user) { return db::recordJson(user); });
}

void AuthApi::issueToken(http::Context& c, const Result<model::User>& user, const http::Failure& failed,
                         const std::source_location& where) const {
    if (!user) return http::answerFailure(c, user.error(), failed, where);
    auth::CustomClaims claims;
    auto token = auth::GetLoginToken(user.value(), claims);
    if (!token) {
        log::error("GetToken err", {log::err(token.error())});
        return response::FailWithMsg(c, "GetToken err");
    }
    response::OkWithData(c, response::LoginResponse{db::recordJson(user.value()), *token,
                                                    claims.Registered.ExpiresAt.value_or(0) * 1000});
}

}  // namespace brivanta::api
