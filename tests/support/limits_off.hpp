#pragma once
// Test servers see every request from one loopback address and run far more requests than a
// person would: their rate limits and quotas are off unless a test sets its own.
#include <string>

namespace brivanta::test {

inline constexpr const char* kLimitsOff =
    "limits:\n"
    "  sign-in: {per-minute: 0}\n  lookups: {per-minute: 0}\n  writes: {per-minute: 0}\n"
    "  paid-calls: {per-minute: 0}\n  reads: {per-minute: 0}\n"
    "  classify-per-day: 0\n  failed-sign-ins: 0\n";

// The config text with limits off when it has no limits section of its own.
inline std::string withLimitsOff(const std::string& yaml) {
    return yaml.find("limits:") == std::string::npos ? yaml + kLimitsOff : yaml;
}

}  // namespace brivanta::test
