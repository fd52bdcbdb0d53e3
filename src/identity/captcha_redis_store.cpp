#include "identity/captcha_redis_store.hpp"

#include <strings.h>

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "global/redis.hpp"

namespace brivanta::utils {

RedisCaptchaStore::RedisCaptchaStore(ClientFn client, std::chrono::seconds lifetime)
    : client_(std::move(client)), lifetime_(lifetime) {}

Status RedisCaptchaStore::save(const std::string& id, const std::string& answer) {
    auto redis = client_();
    if (!redis) return makeError("captcha store: redis is not connected");
    return redis->set(kKeyPrefix + id, answer, lifetime_);
}

bool RedisCaptchaStore::verify(const std::string& id, std::string_view answer) {
    if (id.empty() || answer.empty()) return false;
    auto redis = client_();
    if (!redis) {
        log::error("captcha store: redis is not connected");
        return false;
    }
    // GETDEL (Redis 6.2) reads and removes in one step: no second attempt can slip in between.
    auto reply = redis->command({"GETDEL", kKeyPrefix + id});
    if (!reply) {
        log::error("captcha store: GETDEL failed", {log::err(reply.error())});
        return false;
    }
    return reply->isString() && reply->str == answer;
}

CaptchaAnswers& activeCaptchaStore() {
    static RedisCaptchaStore* shared = new RedisCaptchaStore([] { return global::redis(); });
    const std::string& name = core::config()->captcha.store;
    if (name.size() == 5 && strncasecmp(name.c_str(), "redis", 5) == 0) return *shared;
    return defaultCaptchaStore();
}

}  // namespace brivanta::utils
