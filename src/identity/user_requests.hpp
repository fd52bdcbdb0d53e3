/*
 * Describes the requests of the user routes as plain structs. Each has a static fields template
 * that names its keys once and hands the matching members to a visitor v, with a length limit
 * where one applies.
 */
#pragma once
#include <string>
#include <vector>

#include "core/fields.hpp"
#include "core/paging.hpp"
#include "db/text_rules.hpp"
#include "identity/user.hpp"

namespace brivanta::identity {

// A new user: the User keys, and the password in plain text.
struct SaveUser {
    using Stores = User;
    std::string tenantId, clientId, name, account, password, nickName, phone, unionId, miniOpenId, saOpenId,
        avatarId;
    // S is deduced with the object's constness, so one key list can serve both a visitor that
    // fills the struct and one that only reads it.
    template <class S, class V> static void fields(S& s, V& v) {
        v("tenantId", s.tenantId); v("clientId", s.clientId); v("name", s.name); v("account", s.account);
        v("password", s.password); v("nickName", s.nickName); v("phone", s.phone); v("unionId", s.unionId);
        v("miniOpenId", s.miniOpenId); v("saOpenId", s.saOpenId); v("avatarId", s.avatarId);
    }
};

// The User keys that an update writes.
struct UpdateUser {
    using Stores = User;
    std::string id, account, phone, name, avatarId;
    template <class S, class V> static void fields(S& s, V& v) {
        // The limits come from the User columns themselves, so resizing a column moves its limit
        // here too.
        v("id", s.id); v("account", s.account, fields::maxChars(db::textSize<User>("account")));
        v("phone", s.phone, fields::maxChars(db::textSize<User>("phone"))); v("name", s.name); v("avatarId", s.avatarId);
    }
};

struct GetUserList : core::PageInfo {
    using Stores = User;
    std::string account, phone;
    template <class S, class V> static void fields(S& s, V& v) {
        // This fields hides the inherited one, so the paging keys are visited only because of this
        // call.
        core::PageInfo::fields(s, v);
        v("account", s.account, fields::maxChars(db::textSize<User>("account")));
        v("phone", s.phone, fields::maxChars(db::textSize<User>("phone")));
    }
};

struct ChangePwd {
    std::string id, newPwd;
    template <class S, class V> static void fields(S& s, V& v) { v("id", s.id); v("newPwd", s.newPwd); }
};

struct GrantRole {
    std::string userId;
    std::vector<std::string> roleIds;
    template <class S, class V> static void fields(S& s, V& v) { v("userId", s.userId); v("roleIds", s.roleIds); }
};

}  // namespace brivanta::identity
