#include "identity/routes.hpp"

#include <memory>

#include "http/routes.hpp"
#include "identity/auth_api.hpp"
#include "identity/auth_gate.hpp"
#include "identity/login_requests.hpp"

namespace brivanta::identity {

void registerRoutes(http::RouteTable& table, const service::UserService& users, const service::JwtService& blacklist,
                    utils::CaptchaAnswers& captchas) {
    using http::Group;
    table.use(Group::Private, middleware::AuthMiddleware(blacklist));
    table.use(Group::Console, middleware::ConsoleMiddleware);

    http::ApiRoutes<api::AuthApi> routes(table, "AuthApi", std::make_shared<api::AuthApi>(users, blacklist, captchas));
    routes.post("/auth/login", Group::Public, BRIVANTA_HANDLER(Login))
        .json<request::Login>()
        .summary("账号密码登录");
    routes.get("/auth/captcha", Group::Public, BRIVANTA_HANDLER(Captcha))
        .summary("生成验证码");
    routes.get("/auth/logout", Group::Public, BRIVANTA_HANDLER(Logout))
        .summary("登出");
    routes.get("/auth/miniLogin", Group::Public, BRIVANTA_HANDLER(MiniLogin))
        .params({"code"})
        .callsOutside()
        .summary("微信小程序登录");
    // Private: registered after every public route of the area.
    routes.get("/auth/getPhone", Group::Private, BRIVANTA_HANDLER(GetPhone))
        .params({"code", "openId"})
        .callsOutside()
        .summary("获取微信绑定的手机号");
}

}  // namespace brivanta::identity
