#include "identity/routes.hpp"

#include <memory>

#include "http/routes.hpp"
#include "identity/auth_api.hpp"
#include "identity/auth_gate.hpp"
#include "identity/login_requests.hpp"
#include "identity/user_api.hpp"
#include "identity/user_requests.hpp"

namespace brivanta::identity {

namespace {

using http::Group;

// The caller's own record for every signed-in user; the rest for console accounts.
void registerUsers(http::RouteTable& table, const service::UserService& users) {
    http::ApiRoutes routes(table, "UserApi", std::make_shared<const api::UserApi>(users));
    routes.get("/user/info", Group::Private, BRIVANTA_HANDLER(GetUserInfo)).summary("获取当前用户信息");
    routes.post("/user/save", Group::Console, BRIVANTA_HANDLER(SaveUser)).json<request::SaveUser>().summary("保存用户");
    routes.post("/user/update", Group::Console, BRIVANTA_HANDLER(UpdateUser))
        .json<request::UpdateUser>()
        .summary("更新用户");
    routes.post("/user/getUserList", Group::Console, BRIVANTA_HANDLER(GetUserList))
        .json<request::GetUserList>()
        .summary("用户列表");
    routes.post("/user/delete", Group::Console, BRIVANTA_HANDLER(DeleteUser)).json<request::IdsReq>().summary("删除用户");
    routes.get("/user/detail", Group::Console, BRIVANTA_HANDLER(GetUserDetail)).params({"id"}).summary("用户详情");
    routes.post("/user/changePassword", Group::Console, BRIVANTA_HANDLER(ChangePassword))
        .json<request::ChangePwd>()
        .summary("修改密码");
    routes.post("/user/grantRole", Group::Console, BRIVANTA_HANDLER(GrantRole))
        .json<request::GrantRole>()
        .summary("授权角色");
}

}  // namespace

void registerRoutes(http::RouteTable& table, const service::UserService& users, const service::JwtService& blacklist,
                    utils::CaptchaAnswers& captchas) {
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
    registerUsers(table, users);
}

}  // namespace brivanta::identity
