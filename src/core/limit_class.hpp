#pragma once
// The classes of requests that the rate limits count apart, each with its own bucket.
#include <cstdint>

namespace brivanta::core {

enum class LimitClass : uint8_t {
    None,       // not limited (the WeChat callback, sign-out)
    SignIn,     // password and WeChat sign-in, captcha: per client address
    Lookups,    // location and weather: per client address
    Writes,     // a user's writes
    PaidCalls,  // a user's calls that cost money outside
    Reads,      // everything else a user asks, counted in each instance
    ClassifyDay,  // a user's recognitions of the local day (a quota, not a rate)
};
inline constexpr int kLimitClasses = 7;

// "sign-in", "lookups", ...: the class in metrics and logs.
const char* limitClassName(LimitClass c);

}  // namespace brivanta::core
