#pragma once
// Paths of the server and admin programs of the build tree that holds the running test
// binary (it lives in <tree>/tests/).
#include <string>

namespace brivanta::test {

std::string serverBinary();
std::string adminBinary();

}  // namespace brivanta::test
