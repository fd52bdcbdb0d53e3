// What a user may still do: deleting users, changing a password (both end the user's
// sessions) and the roles granted.
#include "db/database.hpp"
#include "identity/jwt_service.hpp"
#include "identity/password.hpp"
#include "identity/user_role.hpp"
#include "identity/user_service.hpp"

namespace brivanta::service {

Status UserService::DeleteUserByIds(const std::vector<std::string>& ids) const {
    // Redis is written before the commit: when it cannot be, the delete is rolled back.
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto removed = db::Query<model::User>(tx).where("id IN ?", ids).remove();
        if (!removed) return removed.error();
        return signOuts_.SignOutUsers(ids);
    });
}

Status UserService::ChangePassword(const request::ChangePwd& change) const {
    auto hash = utils::HashNewPassword(change.newPwd);
    if (!hash) return hash.error();
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto written = db::Query<model::User>(tx).where("id = ?", change.id).updates({{"password", *hash}});
        if (!written) return written.error();
        return signOuts_.SignOutUsers({change.id});
    });
}

Status UserService::GrantRole(const request::GrantRole& grant) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto removed = db::Query<model::UserRole>(tx).where("user_id = ?", grant.userId).remove();
        if (!removed) return removed.error();
        for (const auto& roleId : grant.roleIds) {
            model::UserRole row{grant.userId, roleId};
            if (auto st = db::create(tx, row); !st) return st;
        }
        return {};
    });
}

}  // namespace brivanta::service
