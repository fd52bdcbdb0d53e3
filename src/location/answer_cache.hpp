#pragma once
// Successful AMap answers kept for amap.cache-seconds (read at each use; 0 keeps nothing): in
// Redis when it is configured, so that every instance shares them, else in this process.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brivanta::clients { class RedisClient; }

namespace brivanta::location {

class AnswerCache {
public:
    explicit AnswerCache(std::shared_ptr<clients::RedisClient> redis) : redis_(std::move(redis)) {}

    std::optional<std::string> get(const std::string& key);
    void put(const std::string& key, const std::string& value);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string value;
        Clock::time_point expires;
    };
    void makeRoom(Clock::time_point now);

    std::shared_ptr<clients::RedisClient> redis_;
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace brivanta::location
