#pragma once
#include <string>

#include "global/result.hpp"
#include "model/system/user.hpp"

namespace brivanta::service {

class UserService {
public:
    // The stored user with this account whose password matches.
    Result<model::User> Login(const std::string& account, const std::string& password) const;
};

}  // namespace brivanta::service
