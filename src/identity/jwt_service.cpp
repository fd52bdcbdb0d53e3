#include "identity/jwt_service.hpp"

#include <chrono>

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/duration.hpp"
#include "core/utils.hpp"
#include "identity/jwt.hpp"

namespace brivanta::service {

namespace {

std::string tokenKey(const std::string& token) { return "jwt-blacklist:" + utils::sha256Hex(token); }

// Redis did not answer, or answered with an error: the blacklist is out of reach.
Error unavailable(const Error& cause) { return makeError(cause.message, ErrorKind::Unavailable); }

}  // namespace

JwtService::JwtService(std::shared_ptr<pkg::RedisClient> redis) : redis_(std::move(redis)) {}

Result<pkg::RedisClient*> JwtService::requireRedis() const {
    if (!redis_) return makeError("redis is not connected", ErrorKind::Unavailable);
    return redis_.get();
}

Status JwtService::SignOut(const std::string& token) const {
    auto claims = auth::NewJWT().VerifySignature(token);
    if (!claims) return {};
    return PutBlacklist(claims->Base.ID, token);
}

Status JwtService::PutBlacklist(const std::string& userId, const std::string& token) const {
    auto expires = timer::ParseDuration(core::config()->jwt.expiresTime);
    if (!expires) return expires.error();
    auto redis = requireRedis();
    if (!redis) return redis.error();
    const auto ttl = std::chrono::duration_cast<std::chrono::seconds>(*expires);
    // The per-user entry alone would forget this token once the user signs out another one.
    std::vector<std::vector<std::string>> commands{{"SET", userId, token}, {"SET", tokenKey(token), "1"}};
    if (ttl.count() > 0)  // 0: kept without expiry
        for (auto& cmd : commands) cmd.insert(cmd.end(), {"EX", std::to_string(ttl.count())});
    auto replies = (*redis)->pipeline(commands);
    if (!replies) return unavailable(replies.error());
    for (const auto& r : *replies)
        if (r.isError()) return makeError(r.str, ErrorKind::Unavailable);
    return {};
}

Result<bool> JwtService::IsInBlacklist(const std::string& userId, const std::string& token) const {
    auto redis = requireRedis();
    if (!redis) return redis.error();
    auto replies = (*redis)->pipeline({{"GET", userId}, {"EXISTS", tokenKey(token)}});
    if (!replies) return unavailable(replies.error());
    if (replies->size() != 2) return makeError("unexpected blacklist reply", ErrorKind::Unavailable);
    const auto& user = (*replies)[0];
    const auto& byToken = (*replies)[1];
    if (user.isError()) return makeError(user.str, ErrorKind::Unavailable);
    if (byToken.isError()) return makeError(byToken.str, ErrorKind::Unavailable);
    if (user.isString() && user.str == token) return true;
    return byToken.isInteger() && byToken.integer > 0;
}

}  // namespace brivanta::service
