/*
 * Checks a login by loading the first user with the account and testing the given password against
 * the stored one; a failed database or lookup step passes its error on unchanged.
 */
#include "service/system/user_service.hpp"

#include "db/database.hpp"
#include "global/db.hpp"
#include "utils/auth/password.hpp"

namespace brivanta::service {

Result<model::User> UserService::Login(const std::string& account, const std::string& password) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    auto user = db::Query<model::User>(**database).where("account = ?", account).first();
    if (!user) return user.error();
    if (!utils::CheckPassword(password, user->Password)) return makeError("密码错误");
    return user;
}

}  // namespace brivanta::service
