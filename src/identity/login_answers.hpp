/*
 * Answers for a drawn captcha and a completed sign-in; each fields template passes its members,
 * with their keys, to a visitor.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/json.hpp"
#include "identity/user_answers.hpp"

namespace brivanta::identity {

struct CaptchaRes {
    std::string captchaId, captcha;
    template <class S, class V> static void fields(S& s, V& v) { v("captchaId", s.captchaId); v("captcha", s.captcha); }
};

struct LoginResponse {
    User user;
    std::string token;
    // Token claims count seconds, so 1700000000 there corresponds to 1700000000000 here.
    int64_t expiresAt = 0;  // milliseconds
    template <class S, class V> static void fields(S& s, V& v) {
        v("user", s.user); v("token", s.token); v("expiresAt", s.expiresAt);
    }
};

}  // namespace brivanta::identity
