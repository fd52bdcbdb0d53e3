#include "administration/routes.hpp"

#include <memory>

#include "administration/client_api.hpp"
#include "administration/client_requests.hpp"
#include "administration/menu_api.hpp"
#include "administration/menu_requests.hpp"
#include "administration/role_api.hpp"
#include "administration/role_requests.hpp"
#include "http/routes.hpp"

namespace brivanta::administration {

namespace {

using http::Group;

void registerRoles(http::RouteTable& table, const service::RoleService& roles) {
    http::ApiRoutes routes(table, "RoleApi", std::make_shared<const api::RoleApi>(roles));
    routes.post("/role/save", Group::Console, BRIVANTA_HANDLER(SaveRole)).json<request::RoleBody>().summary("保存角色");
    routes.post("/role/update", Group::Console, BRIVANTA_HANDLER(UpdateRole)).json<request::RoleBody>().summary("更新角色");
    routes.post("/role/getRoleList", Group::Console, BRIVANTA_HANDLER(GetRoleList))
        .json<request::GetRoleList>()
        .summary("角色列表");
    routes.post("/role/delete", Group::Console, BRIVANTA_HANDLER(DeleteRole)).json<request::IdsReq>().summary("删除角色");
    routes.get("/role/detail", Group::Console, BRIVANTA_HANDLER(GetRoleDetail)).params({"id"}).summary("角色详情");
    routes.post("/role/grantMenu", Group::Console, BRIVANTA_HANDLER(GrantMenu))
        .json<request::GrantMenu>()
        .summary("授权菜单");
}

void registerMenus(http::RouteTable& table, const service::MenuService& menus) {
    http::ApiRoutes routes(table, "MenuApi", std::make_shared<const api::MenuApi>(menus));
    routes.get("/menu/route", Group::Private, BRIVANTA_HANDLER(GetUserRoutes)).summary("获取用户路由");
    routes.get("/menu/getUserMenuTree", Group::Private, BRIVANTA_HANDLER(GetUserMenuTree)).summary("获取用户菜单树");
    routes.post("/menu/getAllMenuTree", Group::Console, BRIVANTA_HANDLER(GetAllMenuTree))
        .json<request::GetMenuTree>()
        .summary("获取菜单树");
    routes.post("/menu/save", Group::Console, BRIVANTA_HANDLER(SaveMenu)).json<request::MenuBody>().summary("保存菜单");
    routes.post("/menu/update", Group::Console, BRIVANTA_HANDLER(UpdateMenu)).json<request::MenuBody>().summary("更新菜单");
    routes.get("/menu/delete", Group::Console, BRIVANTA_HANDLER(DeleteMenu)).params({"id"}).summary("删除菜单");
    routes.get("/menu/detail", Group::Console, BRIVANTA_HANDLER(GetMenuDetail)).params({"id"}).summary("菜单详情");
}

void registerClients(http::RouteTable& table, const service::ClientService& clients) {
    http::ApiRoutes routes(table, "ClientApi", std::make_shared<const api::ClientApi>(clients));
    routes.post("/client/save", Group::Console, BRIVANTA_HANDLER(SaveClient))
        .json<request::ClientBody>()
        .summary("保存客户端");
    routes.post("/client/update", Group::Console, BRIVANTA_HANDLER(UpdateClient))
        .json<request::ClientBody>()
        .summary("更新客户端");
    routes.post("/client/getClientList", Group::Console, BRIVANTA_HANDLER(GetClientList))
        .json<request::GetClientList>()
        .summary("客户端列表");
    routes.post("/client/delete", Group::Console, BRIVANTA_HANDLER(DeleteClient))
        .json<request::IdsReq>()
        .summary("删除客户端");
    routes.get("/client/detail", Group::Console, BRIVANTA_HANDLER(GetClientDetail)).params({"id"}).summary("客户端详情");
}

}  // namespace

void registerRoutes(http::RouteTable& table, const service::RoleService& roles, const service::MenuService& menus,
                    const service::ClientService& clients) {
    registerRoles(table, roles);
    registerMenus(table, menus);
    registerClients(table, clients);
}

}  // namespace brivanta::administration
