#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service {
class JwtService;
class UserService;
}  // namespace brivanta::service
namespace brivanta::utils { class CaptchaAnswers; }

namespace brivanta::identity {

// The gates of the private and console groups; sign-in, captcha, sign-out and WeChat sign-in
// (public), then the phone-number route (private) and the /user routes.
void registerRoutes(http::RouteTable& table, const service::UserService& users, const service::JwtService& blacklist,
                    utils::CaptchaAnswers& captchas);

}  // namespace brivanta::identity
