/*
 * Holds one account of either kind as a database row, and serves as the subject of a sign-in
 * through SignInSubject. The fields carry the values, and schema() maps them to columns and links
 * the avatar.
 */
#pragma once
// Every account: console administrators (account and password) and mini-program users (WeChat).
#include "db/relations.hpp"
#include "files/oss.hpp"
#include "identity/jwt.hpp"

namespace brivanta::identity {

struct User : BaseModel, SignInSubject {
    // Password holds the bcrypt hash, not the text. UserService refuses to create a user with both
    // an Account and a MiniOpenId, and skips the duplicate check for one that is empty.
    std::string TenantId, ClientId, Name, Account, Password, NickName, Phone, SessionKey, UnionId, MiniOpenId,
        SaOpenId, AvatarId;
    std::optional<files::Oss> Avatar;  // loaded through AvatarId when a query asks for it

    std::string GetAccount() const override { return Account; }
    std::string GetUserId() const override { return Id; }
    // No copy is made: the reference is valid only as long as this user.
    const User& GetUserInfo() const { return *this; }

    // Built on the first call and shared from then on; the language makes that first call
    // thread-safe. The 60-character password hash fits its column of 100.
    static const db::Schema<User>& schema() {
        // password and session_key never appear in answers or logs.
        static const auto s = db::Schema<User>("User")
                                  .base()
                                  .indexOn("created_at")  // the dashboard's new users per day
                                  .col("tenant_id", &User::TenantId, "tenantId").size(20)
                                  .col("client_id", &User::ClientId, "clientId").size(20)
                                  .col("name", &User::Name, "name").size(20)
                                  .col("account", &User::Account, "account").size(11).index()
                                  .col("password", &User::Password, "").size(100).secret()
                                  .col("nick_name", &User::NickName, "nickName").size(20)
                                  .col("phone", &User::Phone, "phone").size(20)
                                  .col("session_key", &User::SessionKey, "").size(80).secret()
                                  .col("union_id", &User::UnionId, "unionId").size(80)
                                  .col("mini_open_id", &User::MiniOpenId, "miniOpenId").size(80).index()
                                  .col("sa_open_id", &User::SaOpenId, "saOpenId").size(80)
                                  .col("avatar_id", &User::AvatarId, "avatarId").size(50)
                                  .belongsTo("Avatar", &User::Avatar, &User::AvatarId, "avatar");
        return s;
    }
};

}  // namespace brivanta::identity
