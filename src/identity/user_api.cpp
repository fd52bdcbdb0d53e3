/*
 * Answers HTTP requests about users: each handler reads its input, calls UserService and hands the
 * result to http::answer with the text for a failure. Handlers that take a JSON body bind it first
 * and go on only when that worked.
 */
#include "identity/user_api.hpp"

#include "http/answer.hpp"
#include "http/bind_answer.hpp"
#include "http/page_answer.hpp"
#include "identity/jwt.hpp"
#include "identity/user_answers.hpp"
#include "identity/user_service.hpp"

namespace brivanta::api {

namespace {

// The binding error's text follows this on save and update.
constexpr const char* kBindPrefix = "参数错误:";

// Keeps a view of the text, not a copy, so the text must outlive the Failure; the literals passed
// below do.
http::Failure failed(std::string_view logged) { return {.message = logged, .showCause = true}; }

}  // namespace

void UserApi::GetUserInfo(http::Context& c) const {
    http::answer(c, users_.GetUserById(auth::GetUserId(c)), failed("获取用户信息失败!"));
}

void UserApi::SaveUser(http::Context& c) const {
    request::SaveUser req;
    // A false return means that the binding error has been answered already, so the handler must
    // send nothing more.
    if (http::bindJsonOrAnswer(c, req, kBindPrefix)) http::answer(c, users_.SaveUser(req), "保存用户成功!", failed("保存用户失败!"));
}

void UserApi::UpdateUser(http::Context& c) const {
    request::UpdateUser req;
    if (http::bindJsonOrAnswer(c, req, kBindPrefix))
        http::answer(c, users_.UpdateUser(req), "更新用户成功!", failed("更新用户失败!"));
}

void UserApi::GetUserList(http::Context& c) const {
    request::GetUserList req;
    if (!http::bindJsonOrAnswer(c, req)) return;
    http::answer(c, users_.GetUserList(req), failed("获取用户列表失败!"), http::pageData(req));
}

void UserApi::DeleteUser(http::Context& c) const {
    request::IdsReq req;
    if (http::bindJsonOrAnswer(c, req)) http::answer(c, users_.DeleteUserByIds(req.ids), "删除用户成功!", failed("删除用户失败!"));
}

void UserApi::GetUserDetail(http::Context& c) const {
    // An id that no user has makes the service's lookup fail, so it is answered as a failure and
    // not as an empty record.
    http::answer(c, users_.GetUserById(c.query("id")), failed("获取用户详情失败!"));
}

void UserApi::ChangePassword(http::Context& c) const {
    request::ChangePwd req;
    if (http::bindJsonOrAnswer(c, req)) http::answer(c, users_.ChangePassword(req), "修改密码成功", failed("修改密码失败!"));
}

void UserApi::GrantRole(http::Context& c) const {
    request::GrantRole req;
    if (http::bindJsonOrAnswer(c, req)) http::answer(c, users_.GrantRole(req), "授权角色成功!", failed("授权角色失败!"));
}

}  // namespace brivanta::api
