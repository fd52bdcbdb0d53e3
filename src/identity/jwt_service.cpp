#include "identity/jwt_service.hpp"

#include <charconv>
#include <chrono>

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/duration.hpp"
#include "core/utils.hpp"
#include "identity/jwt.hpp"

namespace brivanta::service {

namespace {

std::string tokenKey(const std::string& token) { return "jwt-blacklist:" + utils::sha256Hex(token); }

// The second from which the user's tokens count again (set when the user is deleted or gets a
// new password).
std::string validFromKey(const std::string& userId) { return "jwt-valid-from:" + userId; }

// Whether a token issued in `issuedAt` predates the user's stored "valid from" second. A token
// of that very second stays valid: its fraction of the second is not known.
bool issuedBefore(int64_t issuedAt, const pkg::Reply& validFrom) {
    if (!validFrom.isString()) return false;
    int64_t from = 0;
    auto [end, ec] = std::from_chars(validFrom.str.data(), validFrom.str.data() + validFrom.str.size(), from);
    if (ec != std::errc()) return true;  // unreadable: refuse rather than admit
    return issuedAt < from;
}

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
    // The per-user entry alone would forget this token once the user signs out another one.
    return setForTokenLife({{"SET", userId, token}, {"SET", tokenKey(token), "1"}});
}

Status JwtService::SignOutUsers(const std::vector<std::string>& userIds) const {
    if (userIds.empty()) return {};
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::vector<std::vector<std::string>> commands;
    for (const auto& id : userIds) commands.push_back({"SET", validFromKey(id), std::to_string(now.count())});
    return setForTokenLife(std::move(commands));
}

Status JwtService::setForTokenLife(std::vector<std::vector<std::string>> commands) const {
    auto expires = timer::ParseDuration(core::config()->jwt.expiresTime);
    if (!expires) return expires.error();
    auto redis = requireRedis();
    if (!redis) return redis.error();
    const auto ttl = std::chrono::duration_cast<std::chrono::seconds>(*expires);
    if (ttl.count() > 0)  // 0: kept without expiry
        for (auto& cmd : commands) cmd.insert(cmd.end(), {"EX", std::to_string(ttl.count())});
    auto replies = (*redis)->pipeline(commands);
    if (!replies) return unavailable(replies.error());
    for (const auto& r : *replies)
        if (r.isError()) return makeError(r.str, ErrorKind::Unavailable);
    return {};
}

Result<bool> JwtService::IsInBlacklist(const std::string& userId, const std::string& token,
                                       std::optional<int64_t> issuedAt) const {
    auto redis = requireRedis();
    if (!redis) return redis.error();
    std::vector<std::vector<std::string>> commands{{"GET", userId}, {"EXISTS", tokenKey(token)}};
    if (issuedAt) commands.push_back({"GET", validFromKey(userId)});
    auto replies = (*redis)->pipeline(commands);
    if (!replies) return unavailable(replies.error());
    if (replies->size() != commands.size()) return makeError("unexpected blacklist reply", ErrorKind::Unavailable);
    for (const auto& r : *replies)
        if (r.isError()) return makeError(r.str, ErrorKind::Unavailable);
    const auto& user = (*replies)[0];
    const auto& byToken = (*replies)[1];
    if (user.isString() && user.str == token) return true;
    if (byToken.isInteger() && byToken.integer > 0) return true;
    return issuedAt && issuedBefore(*issuedAt, (*replies)[2]);
}

}  // namespace brivanta::service
