#pragma once
// Menu entries: their edits, the whole tree and the tree a user reaches through its roles.
#include <string>
#include <vector>

#include "administration/menu.hpp"
#include "administration/menu_requests.hpp"
#include "core/result.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::administration {

class MenuService {
public:
    explicit MenuService(db::Database& database) : database_(database) {}

    // Refused ("菜单已存在") when an entry holds the given code or the given name (each only
    // when not empty), and ("上级菜单不存在") when the parent it names does not exist.
    Status SaveMenu(const MenuBody& menu) const;
    // Writes every field but the parent, zero values included; "查询菜单失败" for an unknown id.
    Status UpdateMenu(const MenuBody& menu) const;
    // Refused while the entry has children ("请先删除子菜单") or when there is no such entry
    // ("菜单记录不存在"); else soft-deletes it and removes its grants.
    Status DeleteMenu(const std::string& id) const;
    Result<Menu> GetMenuById(const std::string& id) const;
    // The tree of one category (0: all), or the children of one parent ("0": the whole tree).
    Result<std::vector<Menu>> GetAllMenuTree(const GetMenuTree& filter) const;
    // The tree of category-1 entries granted to the user through its roles that are not
    // deleted; three statements whatever the number of roles and entries.
    Result<std::vector<Menu>> GetUserRoutes(const std::string& userId) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::administration
