#pragma once
// The blacklist of signed-out tokens in Redis.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace brivanta::clients { class RedisClient; }

namespace brivanta::identity {

class JwtService {
public:
    // `redis` may be null (unreachable at start): the blacklist then can be neither read nor
    // written, and every call fails.
    explicit JwtService(std::shared_ptr<clients::RedisClient> redis);

    // Signs the token out. Only a token this server signed is recorded: anything else would let
    // anyone write keys of their choosing into Redis. An unverifiable token is signed out with
    // nothing to record.
    Status SignOut(const std::string& token) const;
    // Refuses the token from now on. Keeps the user's latest signed-out token under the user's
    // id, and the token itself under its digest, both for jwt.expires-time. Only for tokens
    // whose signature has been verified: the caller checks.
    Status PutBlacklist(const std::string& userId, const std::string& token) const;
    // Refuses every token issued to these users before now (to the microsecond): a per-user
    // "valid from" time, kept for jwt.expires-time (no earlier token outlives it). Fails,
    // recording nothing more, when Redis cannot be written.
    Status SignOutUsers(const std::vector<std::string>& userIds) const;
    // Refuses every token of these (deleted) users, whenever it was issued, for
    // jwt.expires-time.
    Status ForgetUsers(const std::vector<std::string>& userIds) const;
    // Whether the token was signed out, by itself, with its deleted user, or (given when it was
    // issued, in microseconds) with every earlier token of its user; an error when the
    // blacklist cannot be read, so that the gate can refuse instead of letting a signed-out
    // token through.
    Result<bool> IsInBlacklist(const std::string& userId, const std::string& token,
                               std::optional<int64_t> issuedAtMicros = std::nullopt) const;

private:
    Result<clients::RedisClient*> requireRedis() const;
    // Runs the commands with the expiry of jwt.expires-time added to each.
    Status setForTokenLife(std::vector<std::vector<std::string>> commands) const;

    std::shared_ptr<clients::RedisClient> redis_;
};

}  // namespace brivanta::identity
