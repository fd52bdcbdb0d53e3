#pragma once
// Sign-in answers: the token, its expiry and the user.
#include <source_location>

#include "core/result.hpp"
#include "http/answer.hpp"
#include "identity/user.hpp"

namespace brivanta::http { class Context; }
namespace brivanta::request { struct Login; }
namespace brivanta::service { class UserService; }
namespace brivanta::utils { class CaptchaAnswers; }

namespace brivanta::api {

// The login answer for a signed-in user: token, its expiry and the user; or the failure.
void answerLogin(http::Context& c, const Result<model::User>& user, const http::Failure& failed,
                 const std::source_location& where = std::source_location::current());

// Account and password sign-in: a captcha admits one attempt, right or wrong.
void answerAccountLogin(const service::UserService& users, utils::CaptchaAnswers& captchas, http::Context& c,
                        const request::Login& in);

}  // namespace brivanta::api
