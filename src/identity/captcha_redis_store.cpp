/*
 * Keeps captcha answers in Redis and routes each call to the store that the current configuration
 * picks. save writes an answer under a prefixed key, and verify takes it out again, so a wrong
 * guess uses up the captcha just as a right one does.
 */
#include "identity/captcha_redis_store.hpp"

#include <strings.h>

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"

namespace brivanta::identity {

RedisCaptchaStore::RedisCaptchaStore(std::shared_ptr<clients::RedisClient> client, std::chrono::seconds lifetime)
    : client_(std::move(client)), lifetime_(lifetime) {}

Status RedisCaptchaStore::save(const std::string& id, const std::string& answer) {
    if (!client_) return makeError("captcha store: redis is not connected", ErrorKind::Unavailable);
    return client_->set(kKeyPrefix + id, answer, lifetime_);
}

bool RedisCaptchaStore::verify(const std::string& id, std::string_view answer) {
    // Returns before Redis is asked, so an empty guess does not use up the captcha.
    if (id.empty() || answer.empty()) return false;
    if (!client_) {
        log::error("captcha store: redis is not connected");
        return false;
    }
    // GETDEL (Redis 6.2) reads and removes in one step: no second attempt can slip in between.
    auto reply = client_->command({"GETDEL", kKeyPrefix + id});
    if (!reply) {
        log::error("captcha store: GETDEL failed", {log::err(reply.error())});
        return false;
    }
    // An unknown or expired id gives a nil reply, not a string. The match is exact, including
    // case.
    return reply->isString() && reply->str == answer;
}

ConfiguredCaptchaStore::ConfiguredCaptchaStore(std::shared_ptr<clients::RedisClient> redis) : redis_(std::move(redis)) {}

Status ConfiguredCaptchaStore::save(const std::string& id, const std::string& answer) {
    return active().save(id, answer);
}

bool ConfiguredCaptchaStore::verify(const std::string& id, std::string_view answer) {
    return active().verify(id, answer);
}

// Holding cfg keeps the string that name refers to alive. A captcha saved before the setting
// changes is looked up in the other store afterwards.
CaptchaAnswers& ConfiguredCaptchaStore::active() {
    const auto cfg = core::config();
    const std::string& name = cfg->captcha.store;
    if (name.size() == 5 && strncasecmp(name.c_str(), "redis", 5) == 0) return redis_;
    return defaultCaptchaStore();
}

}  // namespace brivanta::identity
