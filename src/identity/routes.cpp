#include "identity/routes.hpp"

#include "http/routes.hpp"
#include "identity/auth_api.hpp"
#include "identity/login_requests.hpp"

namespace brivanta::router {

void InitAuthRouter(http::RouteTable& table) {
    static const api::AuthApi api;
    using http::Group;
    table.post("/auth/login", Group::Public, "AuthApi.Login", [](http::Context& c) { api.Login(c); })
        .json<request::Login>()
        .summary("账号密码登录");
    table.get("/auth/captcha", Group::Public, "AuthApi.Captcha", [](http::Context& c) { api.Captcha(c); })
        .summary("生成验证码");
    table.get("/auth/logout", Group::Public, "AuthApi.Logout", [](http::Context& c) { api.Logout(c); })
        .summary("登出");
    table.get("/auth/miniLogin", Group::Public, "AuthApi.MiniLogin", [](http::Context& c) { api.MiniLogin(c); })
        .params({"code"})
        .callsOutside()
        .summary("微信小程序登录");
}

void InitAuthPrivateRouter(http::RouteTable& table) {
    static const api::AuthApi api;
    table.get("/auth/getPhone", http::Group::Private, "AuthApi.GetPhone", [](http::Context& c) { api.GetPhone(c); })
        .params({"code", "openId"})
        .callsOutside()
        .summary("获取微信绑定的手机号");
}

}  // namespace brivanta::router
