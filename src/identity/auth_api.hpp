#pragma once
#include <source_location>

#include "core/result.hpp"
#include "identity/user.hpp"

namespace brivanta::http {
class Context;
struct Failure;
}  // namespace brivanta::http
namespace brivanta::service {
class JwtService;
class UserService;
}  // namespace brivanta::service
namespace brivanta::utils { class CaptchaAnswers; }

namespace brivanta::api {

class AuthApi {
public:
    AuthApi(const service::UserService& users, const service::JwtService& blacklist, utils::CaptchaAnswers& captchas);

    void Login(http::Context& c) const;
    void Captcha(http::Context& c) const;
    void Logout(http::Context& c) const;
    // WeChat sign-in with the login code of the query key "code".
    void MiniLogin(http::Context& c) const;
    // Attaches the phone number of the query's "code" to the caller, the user of "openId".
    void GetPhone(http::Context& c) const;

private:
    // The login answer for a signed-in user: token, its expiry and the user; or the failure.
    void issueToken(http::Context& c, const Result<model::User>& user, const http::Failure& failed,
                    const std::source_location& where = std::source_location::current()) const;

    const service::UserService& users_;
    const service::JwtService& blacklist_;
    utils::CaptchaAnswers& captchas_;
};

}  // namespace brivanta::api
