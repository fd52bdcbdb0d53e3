#include "clients/redis_limits.hpp"

#include <fmt/format.h>

#include "clients/redis_client.hpp"

namespace brivanta::clients {

namespace {

// The bucket keeps the time (Redis's own clock, in microseconds) at which it is full again.
// A token is granted when that time, pushed one interval on, stays within the burst's span
// of now; otherwise the answer is the seconds until it would be. Returns 0 when granted.
constexpr const char* kTakeScript = R"(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
local interval = tonumber(ARGV[1])
local span = tonumber(ARGV[2])
local full = tonumber(redis.call('GET', KEYS[1]) or 0)
if full < now then full = now end
local nextFull = full + interval
if nextFull - now > span then
  return math.max(1, math.ceil((nextFull - now - span) / 1000000))
end
redis.call('SET', KEYS[1], string.format('%.0f', nextFull), 'PX', math.ceil((nextFull - now) / 1000) + 1)
return 0
)";

// Counts one use unless `most` are already counted; the count lapses after its life. Returns
// 0 when counted, else the seconds the count still lives.
constexpr const char* kCountScript = R"(
local n = tonumber(redis.call('GET', KEYS[1]) or 0)
if n >= tonumber(ARGV[1]) then
  return math.max(1, redis.call('TTL', KEYS[1]))
end
if redis.call('INCR', KEYS[1]) == 1 then redis.call('EXPIRE', KEYS[1], ARGV[2]) end
return 0
)";

Result<core::Admission> verdictOf(Result<Reply> reply) {
    if (!reply) return reply.error();
    if (!reply->isInteger()) return makeError("unexpected reply to a limit script", ErrorKind::Unavailable);
    if (reply->integer == 0) return core::Admission{};
    return core::Admission{false, reply->integer};
}

}  // namespace

Result<core::Admission> RedisLimitStore::take(const std::string& key, const config::LimitRate& rate) {
    const double interval = 60e6 / double(rate.perMinute);
    return verdictOf(redis_->command({"EVAL", kTakeScript, "1", key, fmt::format("{:.3f}", interval),
                                      fmt::format("{:.3f}", double(rate.burst) * interval)}));
}

Result<core::Admission> RedisLimitStore::count(const std::string& key, int64_t most, std::chrono::seconds life) {
    return verdictOf(
        redis_->command({"EVAL", kCountScript, "1", key, std::to_string(most), std::to_string(life.count())}));
}

}  // namespace brivanta::clients
