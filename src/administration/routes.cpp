/*
 * Registers the HTTP routes for roles, menu entries and client applications. Each route is one
 * chain: path, caller group and name, then the texts for its outcomes, and last the handler, which
 * passes the bound body, query or caller to a service and returns the result. The handlers hold
 * references to the services, so the services must outlive the route table. registerRoutes is the
 * way in and fills one table from three helpers.
 */
#include "administration/routes.hpp"

#include "administration/client_requests.hpp"
#include "administration/client_service.hpp"
#include "administration/menu_requests.hpp"
#include "administration/menu_service.hpp"
#include "administration/role_requests.hpp"
#include "administration/role_service.hpp"
#include "db/record_schema.hpp"
#include "http/routes.hpp"

namespace brivanta::administration {

namespace {

using http::Caller;
using http::Group;

// The console's routes answer the binding error's own text and, when a call fails, its cause's
// own text (an internal one stays in the log).
constexpr http::BindFailure kCause{.text = "", .withCause = true};
// Takes a view, which does not own its text; the callers here pass string literals, which last as
// long as the program.
constexpr http::Failure shown(std::string_view message) { return {.message = message, .showCause = true}; }

void registerRoles(http::RouteTable& table, const RoleService& roles) {
    http::Routes routes(table, "RoleApi", "Console: roles and the menu entries each grants.");
    // Unlike the other role routes with a body, which use kCause, this one has a bad-input text of
    // its own beside the binding error.
    routes.post("/role/save", Group::Console, "SaveRole")
        .summary("保存角色")
        .ok("保存角色成功!")
        .badInput({.text = "参数错误", .withCause = true})
        .fails(shown("保存角色失败!"))
        .json([&roles](const RoleBody& in) { return roles.SaveRole(in); });
    // Binds the same RoleBody as save, but here the id counts: it picks the role to change, while
    // save ignores it.
    routes.post("/role/update", Group::Console, "UpdateRole")
        .summary("更新角色")
        .ok("更新角色成功!")
        .badInput(kCause)
        .fails(shown("更新角色失败!"))
        .json([&roles](const RoleBody& in) { return roles.UpdateRole(in); });
    // One body carries both the filter and the page, so it goes to the service for the query and
    // to http::paged along with the result. Role routes that return data set no ok text; those
    // that return only a Status do.
    routes.post("/role/getRoleList", Group::Console, "GetRoleList")
        .summary("角色列表")
        .badInput(kCause)
        .fails(shown("获取角色列表失败!"))
        .json([&roles](const GetRoleList& in) { return http::paged(in, roles.GetRoleList(in)); });
    // The body holds a list of ids, so one request can delete several roles.
    routes.post("/role/delete", Group::Console, "DeleteRole")
        .summary("删除角色")
        .ok("删除角色成功!")
        .badInput(kCause)
        .fails(shown("删除角色失败!"))
        .json([&roles](const core::IdsReq& in) { return roles.DeleteRoleByIds(in.ids); });
    // The id comes from the query string; with no body to bind, the route sets no bad-input text.
    routes.get("/role/detail", Group::Console, "GetRoleDetail")
        .summary("角色详情")
        .params({"id"})
        .fails(shown("获取角色详情失败!"))
        .run([&roles](const http::Query& q) { return roles.GetRoleById(q["id"]); });
    // The body carries the whole new set, not a change to it: a role holding entries 1 and 2 that
    // is sent 2 and 3 ends with 2 and 3.
    routes.post("/role/grantMenu", Group::Console, "GrantMenu")
        .summary("授权菜单")
        .ok("授权菜单成功!")
        .badInput(kCause)
        .fails(shown("授权菜单失败!"))
        .json([&roles](const GrantMenu& in) { return roles.GrantMenu(in); });
    // Counterpart of grantMenu: since that route replaces the set, a console can read the ids
    // here, edit them and send the full list back.
    routes.get("/role/getMenuIds", Group::Console, "GetRoleMenuIds")
        .summary("角色的菜单")
        .description("The ids of the menu entries the role grants now (empty for an unknown id).")
        .params({"id"})
        .fails(shown("获取角色菜单失败!"))
        .run([&roles](const http::Query& q) { return roles.GetMenuIds(q["id"]); });
}

// A tree without entries is answered as null.
void registerMenus(http::RouteTable& table, const MenuService& menus) {
    http::Routes routes(table, "MenuApi", "The caller's route tree; console: the menu entries.");
    // The caller's route tree; both answer the same.
    for (auto [path, name, summary] : {std::tuple{"/menu/route", "GetUserRoutes", "获取用户路由"},
                                       std::tuple{"/menu/getUserMenuTree", "GetUserMenuTree", "获取用户菜单树"}})
        routes.get(path, Group::Private, name)
            .summary(summary)
            .fails(shown("获取用户菜单失败!"))
            .run([&menus](const Caller& who) { return http::nullWhenEmpty(menus.GetUserRoutes(who.id)); });
    // Here the posted body decides what is fetched, where the two routes above go by the caller's
    // id.
    routes.post("/menu/getAllMenuTree", Group::Console, "GetAllMenuTree")
        .summary("获取菜单树")
        .badInput(kCause)
        .fails(shown("获取菜单树结构失败!"))
        .json([&menus](const GetMenuTree& in) { return http::nullWhenEmpty(menus.GetAllMenuTree(in)); });
    // The bad-input text of menu save and update ends in a colon, which role save's does not; both
    // are part of what clients receive.
    routes.post("/menu/save", Group::Console, "SaveMenu")
        .summary("保存菜单")
        .ok("保存菜单成功!")
        .badInput({.text = "参数错误:", .withCause = true})
        .fails(shown("保存菜单失败!"))
        .json([&menus](const MenuBody& in) { return menus.SaveMenu(in); });
    routes.post("/menu/update", Group::Console, "UpdateMenu")
        .summary("更新菜单")
        .ok("更新菜单成功!")
        .badInput({.text = "参数错误:", .withCause = true})
        .fails(shown("更新菜单失败!"))
        .json([&menus](const MenuBody& in) { return menus.UpdateMenu(in); });
    // Removes one entry per request, named in the query, where roles and clients are deleted by a
    // list of ids in the body.
    routes.get("/menu/delete", Group::Console, "DeleteMenu")
        .summary("删除菜单")
        .params({"id"})
        .ok("删除菜单成功!")
        .fails(shown("删除菜单失败!"))
        .run([&menus](const http::Query& q) { return menus.DeleteMenu(q["id"]); });
    routes.get("/menu/detail", Group::Console, "GetMenuDetail")
        .summary("菜单详情")
        .params({"id"})
        .fails(shown("获取菜单详情失败!"))
        .run([&menus](const http::Query& q) { return menus.GetMenuById(q["id"]); });
}

// Follows the role routes without the grants. The routes that take a body all use kCause, so a bad
// one is answered by the binding error's own text.
void registerClients(http::RouteTable& table, const ClientService& clients) {
    http::Routes routes(table, "ClientApi", "Console: client applications.");
    routes.post("/client/save", Group::Console, "SaveClient")
        .summary("保存客户端")
        .ok("保存客户端成功!")
        .badInput(kCause)
        .fails(shown("保存客户端失败!"))
        .json([&clients](const ClientBody& in) { return clients.SaveClient(in); });
    routes.post("/client/update", Group::Console, "UpdateClient")
        .summary("更新客户端")
        .ok("更新客户端成功!")
        .badInput(kCause)
        .fails(shown("更新客户端失败!"))
        .json([&clients](const ClientBody& in) { return clients.UpdateClient(in); });
    routes.post("/client/getClientList", Group::Console, "GetClientList")
        .summary("客户端列表")
        .badInput(kCause)
        .fails(shown("获取客户端列表失败!"))
        .json([&clients](const GetClientList& in) { return http::paged(in, clients.GetClientList(in)); });
    // Shares core::IdsReq with role deletion, so a change to that type alters both routes.
    routes.post("/client/delete", Group::Console, "DeleteClient")
        .summary("删除客户端")
        .ok("删除客户端成功!")
        .badInput(kCause)
        .fails(shown("删除客户端失败!"))
        .json([&clients](const core::IdsReq& in) { return clients.DeleteClientByIds(in.ids); });
    routes.get("/client/detail", Group::Console, "GetClientDetail")
        .summary("客户端详情")
        .params({"id"})
        .fails(shown("获取客户端详情失败!"))
        .run([&clients](const http::Query& q) { return clients.GetClientById(q["id"]); });
}

}  // namespace

void registerRoutes(http::RouteTable& table, const RoleService& roles, const MenuService& menus,
                    const ClientService& clients) {
    // The three helpers register separate path prefixes, so their order does not decide which
    // route answers a request.
    registerRoles(table, roles);
    registerMenus(table, menus);
    registerClients(table, clients);
}

}  // namespace brivanta::administration
