#pragma once
// A User in an answer: its JSON form, without the password hash or the session key.
#include "identity/user.hpp"

namespace brivanta::identity {

inline void to_json(Json& j, const User& record) { j = db::recordJson(record); }

}  // namespace brivanta::identity
