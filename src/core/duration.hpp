#pragma once
// Duration texts of the settings: standard forms ("90m", "1h30m"), a day unit ("7d", "1d12h"),
// and a bare integer read as nanoseconds.
#include <chrono>
#include <string_view>

#include "core/result.hpp"

namespace brivanta::timer {

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// Only the standard form: optional sign, then numbers with units ns, us, µs, ms, s, m, h.
Result<std::chrono::nanoseconds> ParseStandardDuration(std::string_view text);

}  // namespace brivanta::timer
