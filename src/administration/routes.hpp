#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::administration {
class ClientService;
class MenuService;
class RoleService;
}  // namespace brivanta::administration

namespace brivanta::administration {

// The /role, /menu and /client routes: console routes, but for the caller's own menu tree.
void registerRoutes(http::RouteTable& table, const RoleService& roles, const MenuService& menus,
                    const ClientService& clients);

}  // namespace brivanta::administration
