/*
 * Stores answer texts under a key for the configured lifetime, in Redis when the object holds a
 * client and otherwise in a map guarded by a mutex. The two stores are never mixed: a failing
 * Redis is logged and reads as a miss, with no fallback to the map.
 */
#include "location/answer_cache.hpp"

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"

namespace brivanta::location {

namespace {

constexpr const char* kKeyPrefix = "brivanta:amap:";
// Coordinates are the callers' to choose: the process's own store stays bounded.
constexpr size_t kMaxEntries = 10000;

// A negative setting counts as 0, which turns off both reading and storing.
std::chrono::seconds lifetime() { return std::chrono::seconds(std::max<int64_t>(0, core::config()->amap.cacheSeconds)); }

}  // namespace

std::optional<std::string> AnswerCache::get(const std::string& key) {
    if (lifetime().count() == 0) return std::nullopt;
    if (redis_) {
        auto value = redis_->get(kKeyPrefix + key);
        if (value) return *value;
        log::warn("AMap answer cache unavailable", {log::err(value.error())});
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.expires <= Clock::now()) {
        entries_.erase(it);
        return std::nullopt;
    }
    return it->second.value;
}

void AnswerCache::put(const std::string& key, const std::string& value) {
    const auto ttl = lifetime();
    if (ttl.count() == 0) return;
    if (redis_) {
        if (auto st = redis_->set(kKeyPrefix + key, value, ttl); !st)
            log::warn("AMap answer cache unavailable", {log::err(st.error())});
        return;
    }
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    makeRoom(now);
    entries_[key] = Entry{value, now + ttl};
}

// Needs mutex_ held, as put does. At 10000 entries it first drops the expired ones; if none had
// expired the map is emptied, so the insert that follows leaves 1 entry, not 10001.
void AnswerCache::makeRoom(Clock::time_point now) {
    if (entries_.size() < kMaxEntries) return;
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.expires <= now; });
    if (entries_.size() >= kMaxEntries) entries_.clear();
}

}  // namespace brivanta::location
