#include "support/tokens.hpp"

#include "identity/jwt.hpp"

namespace brivanta::test {

HeaderList tokenFor(const std::string& id, const std::string& account) {
    auto claims = auth::NewJWT().CreateClaims(auth::BaseClaims{.ID = id, .Account = account});
    return {{"Authorization", "Bearer " + auth::NewJWT().CreateToken(claims).value()}};
}

}  // namespace brivanta::test
