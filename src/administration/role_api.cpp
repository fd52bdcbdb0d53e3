/*
 * Connects the role requests to the role service, including the grant of menu entries. A handler
 * with a body goes on only once the body is bound; otherwise the answer has already been sent.
 * What the service returns, success or failure, is turned into the answer in the same statement.
 */
#include "administration/role_api.hpp"

#include "administration/role_service.hpp"
#include "http/answer.hpp"
#include "http/bind_answer.hpp"
#include "http/page_answer.hpp"

namespace brivanta::api {

void RoleApi::SaveRole(http::Context& c) const {
    request::RoleBody req;
    // This is the one handler here that passes a text of its own for a body that cannot be bound.
    if (http::bindJsonOrAnswer(c, req, "参数错误"))
        http::answer(c, roles_.SaveRole(req), "保存角色成功!", {.message = "保存角色失败!", .showCause = true});
}

void RoleApi::UpdateRole(http::Context& c) const {
    request::RoleBody req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, roles_.UpdateRole(req), "更新角色成功!", {.message = "更新角色失败!", .showCause = true});
}

// The request is used twice: as the filter for the service, and by pageData to shape the page that
// is answered.
void RoleApi::GetRoleList(http::Context& c) const {
    request::GetRoleList req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, roles_.GetRoleList(req), {.message = "获取角色列表失败!", .showCause = true}, http::pageData(req));
}

void RoleApi::DeleteRole(http::Context& c) const {
    request::IdsReq req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, roles_.DeleteRoleByIds(req.ids), "删除角色成功!", {.message = "删除角色失败!", .showCause = true});
}

void RoleApi::GetRoleDetail(http::Context& c) const {
    http::answer(c, roles_.GetRoleById(c.query("id")), {.message = "获取角色详情失败!", .showCause = true});
}

void RoleApi::GrantMenu(http::Context& c) const {
    request::GrantMenu req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, roles_.GrantMenu(req), "授权菜单成功!", {.message = "授权菜单失败!", .showCause = true});
}

}  // namespace brivanta::api
