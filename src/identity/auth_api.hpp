#pragma once
// Sign-in answers: the token, its expiry and the user.
#include <source_location>

#include "core/result.hpp"
#include "http/answer.hpp"
#include "identity/user.hpp"

namespace brivanta::http { class Context; }
namespace brivanta::identity { struct Login; }
namespace brivanta::identity { class UserService; }
namespace brivanta::identity { class CaptchaAnswers; }
namespace brivanta::identity { class SignInLockout; }

namespace brivanta::identity {

// The login answer for a signed-in user: token, its expiry and the user; or the failure.
void answerLogin(http::Context& c, const Result<User>& user, const http::Failure& failed,
                 const std::source_location& where = std::source_location::current());

// Account and password sign-in: a captcha admits one attempt, right or wrong.
void answerAccountLogin(const UserService& users, CaptchaAnswers& captchas, const SignInLockout& lockout,
                        http::Context& c, const identity::Login& in);

}  // namespace brivanta::identity
