// What a user may still do: deleting users, changing a password (both end the user's
// sessions) and the roles granted.
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/jwt_service.hpp"
#include "identity/password.hpp"
#include "identity/user_role.hpp"
#include "identity/user_service.hpp"

namespace brivanta::identity {

Status UserService::DeleteUserByIds(const std::vector<std::string>& ids) const {
    // Redis is written before the commit: when it cannot be, the delete is rolled back.
    auto deleted = database_.transaction([&](db::Executor& tx) -> Status {
        auto removed = db::Query<User>(tx).where("id IN ?", ids).remove();
        if (!removed) return removed.error();
        return signOuts_.SignOutUsers(ids);
    });
    if (!deleted) return deleted;
    // Once committed, no token of these users counts, however it was issued (a sign-in that
    // raced the delete included). The sign-out above already refuses every earlier token.
    if (auto st = signOuts_.ForgetUsers(ids); !st) log::error("deleted users' tokens not refused", {log::err(st.error())});
    return {};
}

Status UserService::ChangePassword(const ChangePwd& change) const {
    auto hash = HashNewPassword(change.newPwd);
    if (!hash) return hash.error();
    auto changed = database_.transaction([&](db::Executor& tx) -> Status {
        auto written = db::Query<User>(tx).where("id = ?", change.id).updates({{"password", *hash}});
        if (!written) return written.error();
        return signOuts_.SignOutUsers({change.id});
    });
    if (!changed) return changed;
    // A sign-in that checked the old password before the commit may have issued its token
    // since the sign-out above: the user's tokens count again only from the commit on.
    if (auto st = signOuts_.SignOutUsers({change.id}); !st)
        log::error("tokens issued before the password change not refused", {log::err(st.error())});
    return {};
}

Status UserService::GrantRole(const identity::GrantRole& grant) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto removed = db::Query<UserRole>(tx).where("user_id = ?", grant.userId).remove();
        if (!removed) return removed.error();
        for (const auto& roleId : grant.roleIds) {
            UserRole row{grant.userId, roleId};
            if (auto st = db::create(tx, row); !st) return st;
        }
        return {};
    });
}

Result<UserRoleIds> UserService::GetRoleIds(const std::string& userId) const {
    auto rows = db::Query<UserRole>(database_).where("user_id = ?", userId).find();
    if (!rows) return rows.error();
    UserRoleIds out;
    for (const auto& r : *rows) out.roleIds.push_back(r.RoleId);
    return out;
}

}  // namespace brivanta::identity
