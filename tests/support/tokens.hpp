#pragma once
// Signed-in callers for route tests: the Authorization header of a token the server itself
// would issue (the signing key of the test config).
#include <string>

#include "support/test_http.hpp"

namespace brivanta::test {

// A mini-program caller when account is empty, a console caller otherwise.
HeaderList tokenFor(const std::string& id, const std::string& account = "");

}  // namespace brivanta::test
