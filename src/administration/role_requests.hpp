/*
 * Declares the bodies the role routes read, each with a static fields walk that pairs a wire key
 * with the member it fills, so renaming a quoted key changes the interface.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/fields.hpp"
#include "core/paging.hpp"
#include "administration/role.hpp"
#include "db/text_rules.hpp"

namespace brivanta::administration {

// A role as the console sends it; the id only names the role to update.
struct RoleBody {
    using Stores = Role;
    std::string id, name, code;
    int64_t sort = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id); v("name", s.name); v("code", s.code); v("sort", s.sort);
    }
};

struct GetRoleList : core::PageInfo {
    using Stores = Role;
    std::string code, name;
    template <class S, class V> static void fields(S& s, V& v) {
        core::PageInfo::fields(s, v);
        // The limit on name is read from the Role record's own size for that field, so the filter
        // follows the schema.
        v("code", s.code); v("name", s.name, fields::maxChars(db::textSize<Role>("name")));
    }
};

struct GrantMenu {
    std::string roleId;
    std::vector<std::string> menuIds;
    template <class S, class V> static void fields(S& s, V& v) { v("roleId", s.roleId); v("menuIds", s.menuIds); }
};

}  // namespace brivanta::administration
