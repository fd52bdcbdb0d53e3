/*
 * A sign-in request whose fields template offers each member to a visitor by key, the captcha's id
 * beside its answer.
 */
#pragma once
#include <string>

#include "core/fields.hpp"

namespace brivanta::identity {

// Password sign-in of the console.
struct Login {
    std::string account, password, captcha, captchaId;
    template <class S, class V> static void fields(S& s, V& v) {
        v("account", s.account); v("password", s.password); v("captcha", s.captcha); v("captchaId", s.captchaId);
    }
};

}  // namespace brivanta::identity
