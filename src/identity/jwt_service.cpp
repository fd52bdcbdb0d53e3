#include "identity/jwt_service.hpp"

#include <charconv>
#include <chrono>

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/duration.hpp"
#include "core/utils.hpp"
#include "identity/jwt.hpp"

namespace brivanta::identity {

namespace {

std::string tokenKey(const std::string& token) { return "jwt-blacklist:" + core::sha256Hex(token); }

// The moment from which the user's tokens count again (set when the user is deleted or gets a
// new password), in microseconds since the epoch.
std::string validFromKey(const std::string& userId) { return "jwt-valid-from:" + userId; }

// Set when the user is deleted: none of the user's tokens counts any more.
std::string deletedKey(const std::string& userId) { return "jwt-deleted:" + userId; }

// Earlier versions stored whole seconds under the same key; any value below this is one.
constexpr int64_t kSecondsBelow = 100'000'000'000;

// Whether a token issued at `issuedAtMicros` predates the user's stored "valid from" time.
bool issuedBefore(int64_t issuedAtMicros, const clients::Reply& validFrom) {
    if (!validFrom.isString()) return false;
    int64_t from = 0;
    auto [end, ec] = std::from_chars(validFrom.str.data(), validFrom.str.data() + validFrom.str.size(), from);
    if (ec != std::errc()) return true;  // unreadable: refuse rather than admit
    if (from < kSecondsBelow) from *= 1000000;
    return issuedAtMicros < from;
}

// Redis did not answer, or answered with an error: the blacklist is out of reach. Its text
// (addresses, Redis's own words) is for the log only.
Error unavailable(const std::string& cause) { return internalError("token blacklist: " + cause); }

}  // namespace

JwtService::JwtService(std::shared_ptr<clients::RedisClient> redis) : redis_(std::move(redis)) {}

Result<clients::RedisClient*> JwtService::requireRedis() const {
    if (!redis_) return unavailable("redis is not connected");
    return redis_.get();
}

Status JwtService::SignOut(const std::string& token) const {
    auto claims = NewJWT().VerifySignature(token);
    if (!claims) return {};
    return PutBlacklist(claims->Base.ID, token);
}

Status JwtService::PutBlacklist(const std::string& userId, const std::string& token) const {
    // The per-user entry alone would forget this token once the user signs out another one.
    return setForTokenLife({{"SET", userId, token}, {"SET", tokenKey(token), "1"}});
}

Status JwtService::SignOutUsers(const std::vector<std::string>& userIds) const {
    if (userIds.empty()) return {};
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::vector<std::vector<std::string>> commands;
    for (const auto& id : userIds) commands.push_back({"SET", validFromKey(id), std::to_string(now.count())});
    return setForTokenLife(std::move(commands));
}

Status JwtService::ForgetUsers(const std::vector<std::string>& userIds) const {
    if (userIds.empty()) return {};
    std::vector<std::vector<std::string>> commands;
    for (const auto& id : userIds) commands.push_back({"SET", deletedKey(id), "1"});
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
    if (!replies) return unavailable(replies.error().message);
    for (const auto& r : *replies)
        if (r.isError()) return unavailable(r.str);
    return {};
}

Result<bool> JwtService::IsInBlacklist(const std::string& userId, const std::string& token,
                                       std::optional<int64_t> issuedAtMicros) const {
    auto redis = requireRedis();
    if (!redis) return redis.error();
    std::vector<std::vector<std::string>> commands{{"GET", userId}, {"EXISTS", tokenKey(token)}};
    if (issuedAtMicros) {
        commands.push_back({"EXISTS", deletedKey(userId)});
        commands.push_back({"GET", validFromKey(userId)});
    }
    auto replies = (*redis)->pipeline(commands);
    if (!replies) return unavailable(replies.error().message);
    if (replies->size() != commands.size()) return unavailable("unexpected blacklist reply");
    for (const auto& r : *replies)
        if (r.isError()) return unavailable(r.str);
    const auto& user = (*replies)[0];
    const auto& byToken = (*replies)[1];
    if (user.isString() && user.str == token) return true;
    if (byToken.isInteger() && byToken.integer > 0) return true;
    if (!issuedAtMicros) return false;
    const auto& deleted = (*replies)[2];
    if (deleted.isInteger() && deleted.integer > 0) return true;
    return issuedBefore(*issuedAtMicros, (*replies)[3]);
}

}  // namespace brivanta::identity
