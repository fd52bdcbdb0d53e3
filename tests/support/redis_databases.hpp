#pragma once
// The databases of the test script's Redis (it has 16). Tests that keep fixed keys (the WeChat
// token cache, the reminder's day mark) run side by side under ctest and must not meet each
// other's keys: each such test or fixture takes a database of its own from this one list,
// where two users of one number cannot happen. Everyone else stays on database 0.
#include <cstdint>
#include <cstdlib>
#include <string>

namespace brivanta::test {

enum class RedisDb : int64_t {
    Shared = 0,
    WechatTokenExpiry,
    WechatTokenFailures,
    WechatPhoneNumber,
    WechatPhoneNumberOwner,
    WechatOther,
    WikiRoutes,
    CommunityRoutes,
    LocationCache,
    ReminderRenewal,
    ReminderShared,
    ShutdownSweep,
    RequestIds,
    End
};
static_assert(int64_t(RedisDb::End) <= 16, "Redis has 16 databases");

constexpr int64_t index(RedisDb db) { return int64_t(db); }

// The config section for the test script's Redis on `db` (the script's Redis must be running).
inline std::string redisSection(RedisDb db) {
    const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    return "redis:\n  addr: \"" + std::string(addr ? addr : "") + "\"\n  db: " + std::to_string(index(db)) + "\n";
}

}  // namespace brivanta::test
