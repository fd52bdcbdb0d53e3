#pragma once
#include "identity/user.hpp"

namespace brivanta::http { class Context; }

namespace brivanta::api {

class AuthApi {
public:
    void Login(http::Context& c) const;
    void Captcha(http::Context& c) const;
    void Logout(http::Context& c) const;
    // WeChat sign-in with the login code of the query key "code".
    void MiniLogin(http::Context& c) const;
    // Attaches the phone number of the query's "code" to the caller, the user of "openId".
    void GetPhone(http::Context& c) const;
    // The login answer for a signed-in user: token, its expiry and the user.
    void GetToken(http::Context& c, const model::User& user) const;
};

}  // namespace brivanta::api
