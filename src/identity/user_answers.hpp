#pragma once
// A User in an answer: its JSON form, without the password hash or the session key.
#include <string>
#include <vector>

#include "identity/user.hpp"

namespace brivanta::identity {

inline void to_json(Json& j, const User& record) { j = db::recordJson(record); }

// The roles a user holds now, for the console's grant editor.
struct UserRoleIds {
    std::vector<std::string> roleIds;
    template <class S, class V> static void fields(S& s, V& v) { v("roleIds", s.roleIds); }
};

}  // namespace brivanta::identity
