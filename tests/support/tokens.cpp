/*
 * Builds claims from an id and an account and returns the signed token as one bearer Authorization
 * header.
 */
#include "support/tokens.hpp"

#include "identity/jwt.hpp"

namespace brivanta::test {

HeaderList tokenFor(const std::string& id, const std::string& account) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id, .Account = account});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

}  // namespace brivanta::test
