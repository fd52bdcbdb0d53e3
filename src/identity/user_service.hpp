#pragma once
#include <string>

#include "core/result.hpp"
#include "identity/user.hpp"

namespace brivanta::db { class Database; }
namespace brivanta::wechat { class Client; }

namespace brivanta::service {

class UserService {
public:
    UserService(db::Database& database, const wechat::Client& wechat);

    // The stored user with this account whose password matches.
    Result<model::User> Login(const std::string& account, const std::string& password) const;
    // WeChat sign-in with a login code: the user of the open id WeChat names (made, with its
    // player profile, on the first visit), holding the new session key.
    Result<model::User> MiniLogin(const std::string& code) const;
    // Attaches the phone number of a WeChat phone-number code to the user of openId, who must
    // be the caller; a number already stored is kept.
    Result<model::User> LoginByPhone(const std::string& code, const std::string& openId,
                                     const std::string& callerId) const;

private:
    // The user of a WeChat open id, made on its first sign-in, holding the new session key.
    Result<model::User> signInOpenId(const std::string& openId, const std::string& sessionKey) const;

    db::Database& database_;
    const wechat::Client& wechat_;
};

}  // namespace brivanta::service
