#pragma once
// Roles, which users are granted and which grant menu entries.
#include "administration/menu.hpp"
#include "db/relations.hpp"

namespace brivanta::administration {

struct Role : BaseModel {
    std::string Name;
    std::string Code;  // unique by the check of a create, not by an index
    int64_t Sort = 0;
    std::optional<std::vector<Menu>> Menus;  // never loaded: answers show null

    static const db::Schema<Role>& schema() {
        // The join table of Menus holds the RoleMenu rows: one per (role, menu) pair.
        static const auto s = db::Schema<Role>("Role")
                                  .base()
                                  .col("name", &Role::Name, "name").size(20)
                                  .col("code", &Role::Code, "code").size(20)
                                  .col("sort", &Role::Sort, "sort")
                                  .manyToMany("Menus", &Role::Menus, "role_menu", "role_id", "menu_id", "Menus");
        return s;
    }
};

inline void to_json(Json& j, const Role& record) { j = db::recordJson(record); }

// One grant of a menu entry to a role: a row of the join table of Role's Menus.
struct RoleMenu {
    std::string RoleId;
    std::string MenuId;

    static const db::Schema<RoleMenu>& schema() {
        static const auto s = db::Schema<RoleMenu>("RoleMenu")
                                  .col("role_id", &RoleMenu::RoleId, "roleId").size(50)
                                  .col("menu_id", &RoleMenu::MenuId, "menuId").size(50);
        return s;
    }
};

// The menu entries a role grants now, for the console's grant editor.
struct RoleMenuIds {
    std::vector<std::string> menuIds;
    template <class S, class V> static void fields(S& s, V& v) { v("menuIds", s.menuIds); }
};

}  // namespace brivanta::administration
