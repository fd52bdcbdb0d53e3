#pragma once
// Password guessing against one account: after limits.failed-sign-ins failures within
// limits.failed-sign-in-minutes the account's sign-ins are refused for the rest of that window;
// a success clears the count. Counted in Redis, so every instance sees the same count; unknown
// accounts are counted like known ones, so a lock tells nothing about which exist.
#include <memory>
#include <string>

namespace brivanta::clients { class RedisClient; }

namespace brivanta::identity {

class SignInLockout {
public:
    // `redis` may be null: nothing is then counted or locked.
    explicit SignInLockout(std::shared_ptr<clients::RedisClient> redis) : redis_(std::move(redis)) {}

    bool locked(const std::string& account) const;
    void failed(const std::string& account) const;
    void succeeded(const std::string& account) const;

private:
    std::shared_ptr<clients::RedisClient> redis_;
};

}  // namespace brivanta::identity
