/*
 * Stores roles and their menu grants through the query layer, handing each database error back to
 * the caller. Saving and granting run in a transaction because later statements depend on earlier
 * ones; the other methods work on the database directly.
 */
#include "administration/role_service.hpp"

#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"

namespace brivanta::administration {

Status RoleService::SaveRole(const RoleBody& body) const {
    Role role;
    role.Name = body.name;
    role.Code = body.code;
    role.Sort = body.sort;
    // The lock name contains the code, so two saves of "admin" run one after the other and the
    // second finds the first one's row.
    return db::exclusiveTransaction(database_, "role-code:" + role.Code, [&](db::Executor& tx) -> Status {
        auto free = db::Query<Role>(tx).where("code = ?", role.Code).requireNone(
            makeError("存在重复角色", ErrorKind::Conflict));
        if (!free) return free;
        return db::create(tx, role);
    });
}

Status RoleService::UpdateRole(const RoleBody& body) const {
    Role role;
    role.Id = body.id;
    role.Name = body.name;
    role.Code = body.code;
    role.Sort = body.sort;
    // Empty or 0 members are not written: a body with sort 0 leaves the stored sort as it is.
    auto written = db::updateRecord(database_, role);
    if (!written) return written.error();
    return {};
}

Result<db::Page<Role>> RoleService::GetRoleList(const administration::GetRoleList& filter) const {
    db::Query<Role> roles(database_);
    if (!filter.code.empty()) roles.where("code = ?", filter.code);
    if (!filter.name.empty()) roles.whereContains("name", filter.name);
    // The id breaks ties between equal sort values, so rows keep one order from page to page.
    return db::findPage(roles.order("sort").order("id"), filter);
}

Status RoleService::DeleteRoleByIds(const std::vector<std::string>& ids) const {
    auto removed = db::Query<Role>(database_).where("id IN ?", ids).remove();
    if (!removed) return removed.error();
    return {};
}

Result<Role> RoleService::GetRoleById(const std::string& id) const {
    return db::Query<Role>(database_).where("id = ?", id).first();
}

Status RoleService::GrantMenu(const administration::GrantMenu& grant) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Old grants go first, so an empty menuIds leaves the role with none; a failed insert
        // below returns its error and undoes this removal too.
        auto removed = db::Query<RoleMenu>(tx).where("role_id = ?", grant.roleId).remove();
        if (!removed) return removed.error();
        for (const auto& menuId : grant.menuIds) {
            RoleMenu row{grant.roleId, menuId};
            if (auto st = db::create(tx, row); !st) return st;
        }
        return {};
    });
}

Result<RoleMenuIds> RoleService::GetMenuIds(const std::string& roleId) const {
    auto rows = db::Query<RoleMenu>(database_).where("role_id = ?", roleId).find();
    if (!rows) return rows.error();
    RoleMenuIds out;
    for (const auto& r : *rows) out.menuIds.push_back(r.MenuId);
    return out;
}

}  // namespace brivanta::administration
