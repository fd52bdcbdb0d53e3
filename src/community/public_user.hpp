#pragma once
// A user as other users see them: who they are and their avatar, nothing that identifies or
// reaches them (account, phone, tenant and client ids, WeChat ids). The keys stay in the JSON,
// empty, so the answers keep their shape.
#include <optional>

#include "identity/user.hpp"

namespace brivanta::community {

inline void keepPublicFields(identity::User& user) {
    user.TenantId.clear();
    user.ClientId.clear();
    user.Account.clear();
    user.Phone.clear();
    user.UnionId.clear();
    user.MiniOpenId.clear();
    user.SaOpenId.clear();
    user.Password.clear();
    user.SessionKey.clear();
}

inline void keepPublicFields(std::optional<identity::User>& user) {
    if (user) keepPublicFields(*user);
}

}  // namespace brivanta::community
