/*
 * Carries the /menu requests to the menu service and its results to the answer. Trees pass through
 * treeData on their way out, so the full tree and the user's routes have the same form.
 */
#include "administration/menu_api.hpp"

#include "administration/menu_service.hpp"
#include "http/answer.hpp"
#include "http/bind_answer.hpp"
#include "identity/jwt.hpp"

namespace brivanta::api {

namespace {

// Put before the binding error when an entry is saved or updated; the tree request binds without
// it.
constexpr const char* kBindPrefix = "参数错误:";

// The empty case is handled apart because an empty vector would otherwise be written as an empty
// array rather than null.
Json treeData(std::vector<model::Menu>& tree) { return tree.empty() ? Json(nullptr) : toJson(tree); }

}  // namespace

// The user id is taken from the request's authentication, not from a parameter, so a caller gets
// the routes of its own account.
void MenuApi::GetUserRoutes(http::Context& c) const {
    http::answer(c, menus_.GetUserRoutes(auth::GetUserId(c)), {.message = "获取用户菜单失败!", .showCause = true},
                 treeData);
}

void MenuApi::GetAllMenuTree(http::Context& c) const {
    request::GetMenuTree req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, menus_.GetAllMenuTree(req), {.message = "获取菜单树结构失败!", .showCause = true}, treeData);
}

void MenuApi::SaveMenu(http::Context& c) const {
    request::MenuBody req;
    if (http::bindJsonOrAnswer(c, req, kBindPrefix))
        http::answer(c, menus_.SaveMenu(req), "保存菜单成功!", {.message = "保存菜单失败!", .showCause = true});
}

void MenuApi::UpdateMenu(http::Context& c) const {
    request::MenuBody req;
    if (http::bindJsonOrAnswer(c, req, kBindPrefix))
        http::answer(c, menus_.UpdateMenu(req), "更新菜单成功!", {.message = "更新菜单失败!", .showCause = true});
}

void MenuApi::DeleteMenu(http::Context& c) const {
    http::answer(c, menus_.DeleteMenu(c.query("id")), "删除菜单成功!", {.message = "删除菜单失败!", .showCause = true});
}

void MenuApi::GetMenuDetail(http::Context& c) const {
    http::answer(c, menus_.GetMenuById(c.query("id")), {.message = "获取菜单详情失败!", .showCause = true});
}

}  // namespace brivanta::api
