// The console's records of users: create, update, list and detail.
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "identity/mini_user.hpp"
#include "identity/password.hpp"
#include "identity/user_service.hpp"

namespace brivanta::identity {

namespace {

constexpr const char* kDuplicateAccount = "存在重复Account，请修改Account";
constexpr const char* kDuplicateOpenId = "存在重复miniOpenId，请修改miniOpenId";
// An account makes a WeChat user's sign-in a console sign-in: never given by accident.
constexpr const char* kWechatUserAccount = "微信用户不能设置账号";

// Creates and updates that name one account queue on this lock, in every process, so that the
// check below and the write after it see each other.
std::string accountLock(const std::string& account) { return "user-account:" + account; }

// Refuses an account that another user (not `self`) holds. An empty account is never taken.
Status requireFreeAccount(db::Executor& tx, const std::string& account, const std::string& self) {
    if (account.empty()) return {};
    db::Query<User> holders(tx);
    holders.where("account = ?", account);
    if (!self.empty()) holders.where("id <> ?", self);
    return holders.requireNone(makeError(kDuplicateAccount, ErrorKind::Conflict));
}

// Refuses an open id that another user holds. An empty open id is never taken.
Status requireFreeOpenId(db::Executor& tx, const std::string& openId) {
    if (openId.empty()) return {};
    return db::Query<User>(tx).where("mini_open_id = ?", openId).requireNone(
        makeError(kDuplicateOpenId, ErrorKind::Conflict));
}

// The lock a new user's creation holds: its account's, or for a WeChat user the one that
// WeChat's first sign-in of the open id holds.
std::string creationLock(const User& user) {
    return user.Account.empty() && !user.MiniOpenId.empty() ? miniUserLock(user.MiniOpenId) : accountLock(user.Account);
}

User newUser(const identity::SaveUser& req, std::string passwordHash) {
    User u;
    u.TenantId = req.tenantId;
    u.ClientId = req.clientId;
    u.Name = req.name;
    u.Account = req.account;
    u.Password = std::move(passwordHash);
    u.NickName = req.nickName;
    u.Phone = req.phone;
    u.UnionId = req.unionId;
    u.MiniOpenId = req.miniOpenId;
    u.SaOpenId = req.saOpenId;
    u.AvatarId = req.avatarId;
    return u;
}

}  // namespace

Status UserService::SaveUser(const identity::SaveUser& req) const {
    // Hashed before the lock is taken: it takes tens of milliseconds.
    auto hash = HashNewPassword(req.password);
    if (!hash) return hash.error();
    User user = newUser(req, std::move(hash).value());
    if (!user.Account.empty() && !user.MiniOpenId.empty()) return makeError(kWechatUserAccount, ErrorKind::Invalid);
    return db::exclusiveTransaction(database_, creationLock(user), [&](db::Executor& tx) -> Status {
        if (auto st = requireFreeAccount(tx, user.Account, ""); !st) return st;
        if (auto st = requireFreeOpenId(tx, user.MiniOpenId); !st) return st;
        return db::create(tx, user);
    });
}

Status UserService::UpdateUser(const identity::UpdateUser& req) const {
    auto found = db::Query<User>(database_).where("id = ?", req.id).first();
    if (!found) {
        log::debug(found.error().message);
        return makeError("查询用户失败", ErrorKind::NotFound);
    }
    // A WeChat user keeps the account it has (none, as a rule); it is never given a new one.
    if (!found->MiniOpenId.empty() && !req.account.empty() && req.account != found->Account)
        return makeError(kWechatUserAccount, ErrorKind::Invalid);
    return db::exclusiveTransaction(database_, accountLock(req.account), [&](db::Executor& tx) -> Status {
        if (auto st = requireFreeAccount(tx, req.account, req.id); !st) return st;
        auto written = db::Query<User>(tx).where("id = ?", req.id).updates(
            {{"account", req.account}, {"phone", req.phone}, {"name", req.name}, {"avatar_id", req.avatarId}});
        if (!written) return written.error();
        return {};
    });
}

Result<db::Page<User>> UserService::GetUserList(const identity::GetUserList& filter) const {
    db::Query<User> users(database_);
    if (!filter.account.empty()) users.whereContains("account", filter.account);
    if (!filter.phone.empty()) users.whereContains("phone", filter.phone);
    return db::findPage(users.order("created_at").order("id"), filter);
}

Result<User> UserService::GetUserById(const std::string& id) const {
    return db::Query<User>(database_).where("id = ?", id).preload("Avatar").first();
}

}  // namespace brivanta::identity
