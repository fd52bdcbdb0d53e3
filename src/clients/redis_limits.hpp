#pragma once
// Rate-limit buckets and daily counts in Redis, shared by every instance. Each check is one
// script on one key, so it is atomic and, in a cluster, runs on the node of that key's slot.
#include <memory>

#include "core/rate_limits.hpp"

namespace brivanta::clients { class RedisClient; }

namespace brivanta::clients {

class RedisLimitStore final : public core::LimitStore {
public:
    explicit RedisLimitStore(std::shared_ptr<RedisClient> redis) : redis_(std::move(redis)) {}
    Result<core::Admission> take(const std::string& key, const config::LimitRate& rate) override;
    Result<core::Admission> count(const std::string& key, int64_t most, std::chrono::seconds life) override;

private:
    std::shared_ptr<RedisClient> redis_;
};

}  // namespace brivanta::clients
