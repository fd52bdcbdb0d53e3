#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::identity {
class JwtService;
class UserService;
}  // namespace brivanta::identity
namespace brivanta::identity { class CaptchaAnswers; }

namespace brivanta::identity {

class SignInLockout;

// The gates of the private and console groups; sign-in, captcha, sign-out and WeChat sign-in
// (public), then the phone-number route (private) and the /user routes.
void registerRoutes(http::RouteTable& table, const UserService& users, const JwtService& blacklist,
                    CaptchaAnswers& captchas, const SignInLockout& lockout);

}  // namespace brivanta::identity
