#pragma once
#include <string>

namespace brivanta::uniqueid {

// A time-based (version 1) UUID in canonical lower-case text.
std::string GenerateId();
// "花友" followed by characters 7 to 12 of a random (version 4) UUID text, e.g. "花友3f-a1b".
std::string GenerateName();

}  // namespace brivanta::uniqueid
