/*
 * Binds the sign-in and user paths to the services that do the work. registerRoutes first puts the
 * gates on the private and console groups, then adds the public sign-in routes, the phone-number
 * route and the user routes. A route's chain names its group and texts, and its last call takes
 * the handler, which passes the bound JSON, the query or the caller on to a service. Handlers hold
 * references to the services, which must therefore outlive the table.
 */
#include "identity/routes.hpp"

#include "db/record_schema.hpp"
#include "http/routes.hpp"
#include "identity/auth_api.hpp"
#include "identity/auth_gate.hpp"
#include "identity/captcha.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"
#include "identity/login_answers.hpp"
#include "identity/login_requests.hpp"
#include "identity/sign_in_lockout.hpp"
#include "identity/user_answers.hpp"
#include "identity/user_requests.hpp"
#include "identity/user_service.hpp"

namespace brivanta::identity {

namespace {

using http::Caller;
using http::Group;

// Failures answer the cause's own text (an internal one stays in the log); input that cannot
// be bound, the binding error's.
constexpr http::Failure shown(std::string_view message) { return {.message = message, .showCause = true}; }
// An empty text with the cause appended leaves the binding error alone; save and update put
// "参数错误:" before it instead.
constexpr http::BindFailure kCause{.text = "", .withCause = true};

// The caller's own record for every signed-in user; the rest for console accounts.
void registerUsers(http::RouteTable& table, const UserService& users) {
    http::Routes routes(table, "UserApi", "The caller's own record; console: users and their roles.");
    // The id comes from the signed-in caller and not from the request, so this route cannot be
    // pointed at another user's record.
    routes.get("/user/info", Group::Private, "GetUserInfo")
        .summary("获取当前用户信息")
        .fails(shown("获取用户信息失败!"))
        .run([&users](const Caller& who) { return users.GetUserById(who.id); });
    // An account that another user holds comes back from the service as a Conflict error, and its
    // text reaches the console because the failure shows its cause.
    routes.post("/user/save", Group::Console, "SaveUser")
        .summary("保存用户")
        .ok("保存用户成功!")
        .badInput({.text = "参数错误:", .withCause = true})
        .fails(shown("保存用户失败!"))
        .json([&users](const SaveUser& in) { return users.SaveUser(in); });
    routes.post("/user/update", Group::Console, "UpdateUser")
        .summary("更新用户")
        .ok("更新用户成功!")
        .badInput({.text = "参数错误:", .withCause = true})
        .fails(shown("更新用户失败!"))
        .json([&users](const UpdateUser& in) { return users.UpdateUser(in); });
    // paged gets the request beside the result: the page asked for is in the one, the rows found
    // are in the other.
    routes.post("/user/getUserList", Group::Console, "GetUserList")
        .summary("用户列表")
        .badInput(kCause)
        .fails(shown("获取用户列表失败!"))
        .json([&users](const GetUserList& in) { return http::paged(in, users.GetUserList(in)); });
    // The service removes the rows and ends these users' sessions inside one transaction, so when
    // either step fails, no user is deleted.
    routes.post("/user/delete", Group::Console, "DeleteUser")
        .summary("删除用户")
        .ok("删除用户成功!")
        .badInput(kCause)
        .fails(shown("删除用户失败!"))
        .json([&users](const core::IdsReq& in) { return users.DeleteUserByIds(in.ids); });
    // The same service call as /user/info, but with the id taken from the query: it can read any
    // user, hence the console group.
    routes.get("/user/detail", Group::Console, "GetUserDetail")
        .summary("用户详情")
        .params({"id"})
        .fails(shown("获取用户详情失败!"))
        .run([&users](const http::Query& q) { return users.GetUserById(q["id"]); });
    routes.post("/user/changePassword", Group::Console, "ChangePassword")
        .summary("修改密码")
        .ok("修改密码成功")
        .badInput(kCause)
        .fails(shown("修改密码失败!"))
        .json([&users](const ChangePwd& in) { return users.ChangePassword(in); });
    // The list replaces the user's roles and is not added to them: a user with roles 1 and 2 who
    // is granted 2 and 3 ends with 2 and 3, and an empty list leaves none.
    routes.post("/user/grantRole", Group::Console, "GrantRole")
        .summary("授权角色")
        .ok("授权角色成功!")
        .badInput(kCause)
        .fails(shown("授权角色失败!"))
        .json([&users](const GrantRole& in) { return users.GrantRole(in); });
    routes.get("/user/getRoleIds", Group::Console, "GetUserRoleIds")
        .summary("用户的角色")
        .description("The ids of the roles the user holds now (empty for an unknown id).")
        .params({"id"})
        .fails(shown("获取用户角色失败!"))
        .run([&users](const http::Query& q) { return users.GetRoleIds(q["id"]); });
}

void registerSignIn(http::Routes& routes, const UserService& users, const JwtService& blacklist,
                    CaptchaAnswers& captchas, const SignInLockout& lockout) {
    // The handler returns nothing, since answerAccountLogin writes the answer to the context;
    // answers names the body type that the lambda's return type cannot show.
    routes.post("/auth/login", Group::Public, "Login")
        .limit(core::LimitClass::SignIn)
        .summary("账号密码登录")
        .badInput(kCause)
        .fails({.message = "用户名不存在或者密码错误"})
        .answers<LoginResponse>()
        .json([&users, &captchas, &lockout](http::Context& c, const Login& in) {
            answerAccountLogin(users, captchas, lockout, c, in);
        });
    // Shares its captchas object with the login route, so that an image made here can be checked
    // there.
    routes.get("/auth/captcha", Group::Public, "Captcha")
        .limit(core::LimitClass::SignIn)
        .summary("生成验证码")
        .fails({.message = "GenerateCaptcha err"})
        .run([&captchas]() -> Result<CaptchaRes> {
            auto image = GenerateCaptcha(captchas);
            if (!image) return image.error();
            return CaptchaRes{image->id, image->dataUrl};
        });
    routes.get("/auth/logout", Group::Public, "Logout")
        .summary("登出")
        .ok("登出成功")
        .fails({.message = "登出失败", .logged = "登出失败!"})
        .run([&blacklist](http::Context& c) {
            auto st = blacklist.SignOut(GetToken(c));
            // Cleared only once the sign-out is recorded: after a failure the caller still has its
            // token and can try again.
            if (st) ClearToken(c);
            return st;
        });
    routes.get("/auth/miniLogin", Group::Public, "MiniLogin")
        .limit(core::LimitClass::SignIn)
        .summary("微信小程序登录")
        .params({"code"})
        .callsOutside("wechat")
        .fails({.message = "登录失败"})
        .answers<LoginResponse>()
        .run([&users](http::Context& c, const http::Query& q) {
            // The result goes over whole, success or error, with one text for the client and
            // another for the log.
            answerLogin(c, users.MiniLogin(q["code"]), {.message = "登录失败", .logged = "登录失败!"});
        });
}

}  // namespace

void registerRoutes(http::RouteTable& table, const UserService& users, const JwtService& blacklist,
                    CaptchaAnswers& captchas, const SignInLockout& lockout) {
    // The gates are set before the first route is added. This one is built around the same
    // blacklist that the logout route writes to, so a token signed out there can be refused here.
    table.use(Group::Private, AuthMiddleware(blacklist));
    table.use(Group::Console, ConsoleMiddleware);

    http::Routes routes(table, "AuthApi",
                        "Sign-in (account and password with a captcha, WeChat), sign-out, the WeChat phone number.");
    registerSignIn(routes, users, blacklist, captchas, lockout);
    // Private: registered after every public route of the area.
    routes.get("/auth/getPhone", Group::Private, "GetPhone")
        .limit(core::LimitClass::PaidCalls)
        .summary("获取微信绑定的手机号")
        .params({"code", "openId"})
        .callsOutside("wechat")
        .fails({.message = "登录失败", .logged = "登录失败!"})
        .run([&users](const Caller& who, const http::Query& q) {
            // who.id is the signed-in caller's, while code and openId are whatever the query
            // holds.
            return users.LoginByPhone(q["code"], q["openId"], who.id);
        });
    registerUsers(table, users);
}

}  // namespace brivanta::identity
