#pragma once
// Roles and the menu entries each grants.
#include <string>
#include <vector>

#include "administration/role.hpp"
#include "administration/role_requests.hpp"
#include "core/result.hpp"
#include "db/page.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::administration {

class RoleService {
public:
    explicit RoleService(db::Database& database) : database_(database) {}

    // Refused ("存在重复角色") when a role holds the code; simultaneous creates of one code, in
    // any process, store one role.
    Status SaveRole(const RoleBody& role) const;
    // Writes the fields that are not zero; an unknown id succeeds.
    Status UpdateRole(const RoleBody& role) const;
    Result<db::Page<Role>> GetRoleList(const administration::GetRoleList& filter) const;
    // Soft delete: the grant rows stay, and grant nothing while the role is deleted.
    Status DeleteRoleByIds(const std::vector<std::string>& ids) const;
    Result<Role> GetRoleById(const std::string& id) const;
    // Replaces the role's menu entries by menuIds as a whole or not at all.
    Status GrantMenu(const administration::GrantMenu& grant) const;
    // The ids of the entries the role grants (empty for an unknown id).
    Result<RoleMenuIds> GetMenuIds(const std::string& roleId) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::administration
