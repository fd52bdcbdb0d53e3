/*
 * Records signed-out tokens in Redis and checks tokens against them. PutBlacklist writes two
 * entries, one under the user id and one under the token's digest, and IsInBlacklist takes a match
 * on either as proof. Both sides build the digest key with tokenKey, so a change to its form makes
 * earlier entries unfindable.
 */
#include "service/system/jwt_service.hpp"

#include <chrono>

#include "global/global.hpp"
#include "global/redis.hpp"
#include "pkg/redis/redis_client.hpp"
#include "utils/auth/jwt.hpp"
#include "utils/timer/duration.hpp"
#include "utils/utils.hpp"

namespace brivanta::service {

namespace {

// Hashing keeps the key at one length however long the token is.
std::string tokenKey(const std::string& token) { return "jwt-blacklist:" + utils::sha256Hex(token); }

Result<std::shared_ptr<pkg::RedisClient>> requireRedis() {
    auto r = global::redis();
    if (!r) return makeError("redis is not connected");
    return r;
}

}  // namespace

Status JwtService::PutBlacklist(const std::string& userId, const std::string& token) const {
    auto expires = timer::ParseDuration(global::config()->jwt.expiresTime);
    if (!expires) return expires.error();
    auto redis = requireRedis();
    if (!redis) return redis.error();
    const auto ttl = std::chrono::duration_cast<std::chrono::seconds>(*expires);
    if (auto st = (*redis)->set(userId, token, ttl); !st) return st;
    // The per-user entry alone would forget this token once the user signs out another one.
    auto tokenTtl = ttl;
    if (auto exp = auth::UnverifiedExpiry(token)) {
        // With an expiry at 1000 and the clock at 400 this gives 601 seconds; the extra one
        // carries the entry past the expiry itself.
        auto left = std::chrono::seconds(*exp) -
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()) +
                    std::chrono::seconds(1);
        // The configured lifetime is the floor: a token near or past its expiry gives a smaller or
        // negative value, which is ignored.
        if (left > tokenTtl) tokenTtl = left;
    }
    return (*redis)->set(tokenKey(token), "1", tokenTtl);
}

bool JwtService::IsInBlacklist(const std::string& userId, const std::string& token) const {
    auto redis = requireRedis();
    if (!redis) return false;
    // Both lookups travel in one round trip, and the replies come back in the order of the
    // commands.
    auto replies = (*redis)->pipeline({{"GET", userId}, {"EXISTS", tokenKey(token)}});
    if (!replies || replies->size() != 2) return false;
    const auto& user = (*replies)[0];
    const auto& byToken = (*replies)[1];
    if (user.type == pkg::Reply::Type::String && user.str == token) return true;
    return byToken.type == pkg::Reply::Type::Integer && byToken.integer > 0;
}

}  // namespace brivanta::service
