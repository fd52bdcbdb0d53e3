#include "identity/auth_api.hpp"

#include "core/logger.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "identity/captcha.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"
#include "identity/login_answers.hpp"
#include "identity/login_requests.hpp"
#include "identity/user_service.hpp"

namespace brivanta::api {

void AuthApi::Login(http::Context& c) const {
    request::Login req;
    if (auto st = http::bindJson(c, req); !st) return response::FailWithMsg(c, st.error().message);
    // A captcha admits one attempt: checking removes it, right or wrong.
    if (req.captchaId.empty() || req.captcha.empty() ||
        !utils::activeCaptchaStore().verify(req.captchaId, req.captcha))
        return response::FailWithMsg(c, "验证码错误");
    auto user = service::UserService{}.Login(req.account, req.password);
    if (!user) {
        log::error("登录失败! 用户名不存在或者密码错误!", {log::err(user.error())});
        return response::FailWithMsg(c, "用户名不存在或者密码错误");
    }
    GetToken(c, *user);
}

void AuthApi::Captcha(http::Context& c) const {
    auto image = utils::GenerateCaptcha(utils::activeCaptchaStore());
    if (!image) {
        log::error("GenerateCaptcha err", {log::err(image.error())});
        return response::FailWithMsg(c, "GenerateCaptcha err");
    }
    response::OkWithData(c, response::CaptchaRes{image->id, image->dataUrl});
}

void AuthApi::Logout(http::Context& c) const {
    const std::string token = auth::GetToken(c);
    // Only a token this server signed is recorded: anything else would let anyone write keys
    // of their choosing into Redis. An unverifiable token is signed out with nothing to record.
    if (auto claims = auth::NewJWT().VerifySignature(token)) {
        if (auto st = service::JwtService{}.PutBlacklist(claims->Base.ID, token); !st) {
            log::error("登出失败!", {log::err(st.error())});
            return response::FailWithMsg(c, "登出失败");
        }
    }
    auth::ClearToken(c);
    response::OkWithMsg(c, "登出成功");
}

void AuthApi::MiniLogin(http::Context& c) const {
    auto user = service::UserService{}.MiniLogin(c.query("code"));
    if (!user) {
        log::error("登录失败!", {log::err(user.error())});
        return response::FailWithMsg(c, "登录失败");
    }
    GetToken(c, *user);
}

void AuthApi::GetPhone(http::Context& c) const {
    auto user = service::UserService{}.LoginByPhone(c.query("code"), c.query("openId"), auth::GetUserId(c));
    if (!user) {
        log::error("登录失败!", {log::err(user.error())});
        return response::FailWithMsg(c, "登录失败");
    }
    response::OkWithData(c, db::recordJson(*user));
}

void AuthApi::GetToken(http::Context& c, const model::User& user) const {
    auth::CustomClaims claims;
    auto token = auth::GetLoginToken(user, claims);
    if (!token) {
        log::error("GetToken err", {log::err(token.error())});
        return response::FailWithMsg(c, "GetToken err");
    }
    response::OkWithData(c, response::LoginResponse{db::recordJson(user), *token,
                                                    claims.Registered.ExpiresAt.value_or(0) * 1000});
}

}  // namespace brivanta::api
