#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service {
class ClientService;
class MenuService;
class RoleService;
}  // namespace brivanta::service

namespace brivanta::administration {

// The /role, /menu and /client routes: console routes, but for the caller's own menu tree.
void registerRoutes(http::RouteTable& table, const service::RoleService& roles, const service::MenuService& menus,
                    const service::ClientService& clients);

}  // namespace brivanta::administration
