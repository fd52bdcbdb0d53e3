#pragma once
// Captcha answers in Redis, so that a captcha drawn by one instance is accepted by another.
#include <chrono>
#include <memory>

#include "identity/captcha.hpp"

namespace brivanta::clients { class RedisClient; }

namespace brivanta::identity {

// Each answer is a key of its own that Redis expires after the captcha's lifetime; verifying
// takes it with GETDEL, so two instances checking one captcha at once admit one attempt.
class RedisCaptchaStore final : public CaptchaAnswers {
public:
    static constexpr const char* kKeyPrefix = "captcha:";

    // `client` may be null (Redis unreachable at start): saving then fails and every answer
    // is refused.
    explicit RedisCaptchaStore(std::shared_ptr<clients::RedisClient> client,
                               std::chrono::seconds lifetime = CaptchaStore::kMaxAge);

    Status save(const std::string& id, const std::string& answer) override;
    bool verify(const std::string& id, std::string_view answer) override;

private:
    std::shared_ptr<clients::RedisClient> client_;
    std::chrono::seconds lifetime_;
};

// The store that captcha.store names, read at each call: "redis" for answers every instance
// sees, anything else the process's own store (defaultCaptchaStore).
class ConfiguredCaptchaStore final : public CaptchaAnswers {
public:
    explicit ConfiguredCaptchaStore(std::shared_ptr<clients::RedisClient> redis);

    Status save(const std::string& id, const std::string& answer) override;
    bool verify(const std::string& id, std::string_view answer) override;

private:
    CaptchaAnswers& active();

    RedisCaptchaStore redis_;
};

}  // namespace brivanta::identity
