#pragma once
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/page.hpp"
#include "identity/user.hpp"
#include "identity/user_answers.hpp"
#include "identity/user_requests.hpp"

namespace brivanta::db { class Database; }
namespace brivanta::wechat { class Client; }

namespace brivanta::identity {

class JwtService;

class UserService {
public:
    // `signOuts` ends the sessions of deleted users and of users whose password changes.
    UserService(db::Database& database, const wechat::Client& wechat, const JwtService& signOuts);

    // The stored user with this account whose password matches.
    Result<User> Login(const std::string& account, const std::string& password) const;
    // WeChat sign-in with a login code: the user of the open id WeChat names (made, with its
    // player profile, on the first visit), holding the new session key.
    Result<User> MiniLogin(const std::string& code) const;
    // Attaches the phone number of a WeChat phone-number code to the user of openId, who must
    // be the caller; a number already stored is kept.
    Result<User> LoginByPhone(const std::string& code, const std::string& openId,
                                     const std::string& callerId) const;

    // Administration. Accounts are unique among users that have one, on create and on update;
    // users without an account (mini-program users) never collide.
    Status SaveUser(const identity::SaveUser& user) const;
    // Writes account, phone, name and avatar_id, empty values included; "查询用户失败" when the
    // id names no user.
    Status UpdateUser(const identity::UpdateUser& user) const;
    Result<db::Page<User>> GetUserList(const identity::GetUserList& filter) const;
    // The user with its avatar.
    Result<User> GetUserById(const std::string& id) const;
    // Soft-deletes the users and ends their sessions; their role grants stay.
    Status DeleteUserByIds(const std::vector<std::string>& ids) const;
    // Sets the new password and ends the user's sessions; an unknown id succeeds.
    Status ChangePassword(const ChangePwd& change) const;
    // Replaces the user's roles by roleIds, in that order, as a whole or not at all.
    Status GrantRole(const identity::GrantRole& grant) const;
    // The ids of the roles the user holds, in the order granted.
    Result<UserRoleIds> GetRoleIds(const std::string& userId) const;

private:
    // The user of a WeChat open id, made on its first sign-in, holding the new session key.
    Result<User> signInOpenId(const std::string& openId, const std::string& sessionKey) const;

    db::Database& database_;
    const wechat::Client& wechat_;
    const JwtService& signOuts_;
};

}  // namespace brivanta::identity
