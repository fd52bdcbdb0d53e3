#pragma once
// Captcha answers in Redis, so that a captcha drawn by one instance is accepted by another.
#include <chrono>
#include <functional>
#include <memory>

#include "identity/captcha.hpp"

namespace brivanta::pkg { class RedisClient; }

namespace brivanta::utils {

// Each answer is a key of its own that Redis expires after the captcha's lifetime; verifying
// takes it with GETDEL, so two instances checking one captcha at once admit one attempt.
class RedisCaptchaStore final : public CaptchaAnswers {
public:
    using ClientFn = std::function<std::shared_ptr<pkg::RedisClient>()>;
    static constexpr const char* kKeyPrefix = "captcha:";

    // `client` is asked at each call (the process's Redis handle may come and go).
    explicit RedisCaptchaStore(ClientFn client, std::chrono::seconds lifetime = CaptchaStore::kMaxAge);

    Status save(const std::string& id, const std::string& answer) override;
    bool verify(const std::string& id, std::string_view answer) override;

private:
    ClientFn client_;
    std::chrono::seconds lifetime_;
};

}  // namespace brivanta::utils
