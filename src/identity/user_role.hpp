#pragma once
// One grant of a role to a user. Without an id or a key: removing a grant deletes its rows, and
// granting one role twice stores two rows.
#include "db/record.hpp"

namespace brivanta::identity {

struct UserRole {
    std::string UserId;
    std::string RoleId;

    static const db::Schema<UserRole>& schema() {
        static const auto s = db::Schema<UserRole>("UserRole")
                                  .col("user_id", &UserRole::UserId, "userId").size(100).index().comment("用户id")
                                  .col("role_id", &UserRole::RoleId, "roleId").size(100).index().comment("角色id");
        return s;
    }
};

}  // namespace brivanta::identity
