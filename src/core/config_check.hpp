#pragma once
// What decoding cannot see: settings that are well typed and in range but still unusable —
// a short signing key, a missing setting the chosen database or file store needs, an address
// or a duration that does not parse.
#include "core/config.hpp"
#include "core/config_problems.hpp"

namespace brivanta::config {

// Tokens signed with a shorter HMAC key can be forged by guessing it.
constexpr size_t kMinSigningKeyBytes = 32;

Problems checkSettings(const Config& config);

}  // namespace brivanta::config
