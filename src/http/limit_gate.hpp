#pragma once
// The rate limits in front of the handlers: each route's class, counted per client address
// (public routes) or per user (signed-in routes), refused with HTTP 429 before any work.
#include <cstdint>
#include <string_view>

#include "core/limit_class.hpp"
#include "http/routes.hpp"

namespace brivanta::core { class Limits; }

namespace brivanta::http {

inline constexpr std::string_view kTooManyRequests = "请求过于频繁，请稍后重试";

// HTTP 429, Retry-After in seconds, and the failure envelope with data {}.
void answerTooManyRequests(Context& c, int64_t retryAfterSeconds);

// The check the dispatcher runs for every limited route; `limits` outlives the routes. Rates
// and trusted proxies are read from the configuration in force at each request.
LimitCheck limitGate(core::Limits& limits);

// Who a request is counted as in a class counted by address: the client's address, IPv6 by
// its /64 (one subscriber's network).
std::string addressKey(const Context& c);

}  // namespace brivanta::http
