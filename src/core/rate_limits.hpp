#pragma once
// Rate limits and daily quotas. Buckets live in a store shared by every instance (Redis) when
// it answers, else in this process, so that an outage of the shared store neither lets every
// request through nor refuses everybody.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/config.hpp"
#include "core/limit_class.hpp"
#include "core/result.hpp"

namespace brivanta::core {

class MetricsText;

// What a check decided; a refusal says when to ask again.
struct Admission {
    bool admitted = true;
    int64_t retryAfterSeconds = 0;
};

// Token buckets (kept as the time the bucket will be full again, the generic cell rate
// algorithm) and counters. One call is one atomic step on one key.
class LimitStore {
public:
    virtual ~LimitStore() = default;
    // Takes one token from the bucket `key`, which holds `burst` tokens and regains
    // `perMinute` a minute.
    virtual Result<Admission> take(const std::string& key, const config::LimitRate& rate) = 0;
    // Counts one more use of `key`, refused beyond `most`; the count lapses after `life`.
    virtual Result<Admission> count(const std::string& key, int64_t most, std::chrono::seconds life) = 0;
};

// The buckets of this process. Full buckets and lapsed counts are swept once there are many,
// so that clients rotating their addresses cannot grow it without bound.
class LocalLimitStore final : public LimitStore {
public:
    Result<Admission> take(const std::string& key, const config::LimitRate& rate) override;
    Result<Admission> count(const std::string& key, int64_t most, std::chrono::seconds life) override;

private:
    struct Entry {
        int64_t until = 0;  // microseconds: the bucket is full again / the count lapses
        int64_t uses = 0;
    };
    void sweep(int64_t now);
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// Where a class is counted.
enum class Scope { Shared, Instance };

class Limits {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // `shared` may be null (no Redis): every count is then this instance's.
    explicit Limits(std::shared_ptr<LimitStore> shared, Clock clock = std::chrono::system_clock::now);

    // Takes a token of `cls` for `who` (a client address or a user id). A class that is off
    // admits without counting.
    Admission take(LimitClass cls, std::string_view who, const config::LimitRate& rate, Scope scope);
    // Counts a use of `cls` by `who` on the current local day, refused beyond `most` (0: no
    // quota) until local midnight.
    Admission countToday(LimitClass cls, std::string_view who, int64_t most);

    // Refusals by class, checks counted in this instance because the shared store failed, and
    // whether it answers now.
    void writeMetrics(MetricsText& out) const;

private:
    template <class F> Admission decide(LimitClass cls, F&& ask);
    bool sharedUsable() const;
    void noteShared(bool answered, const Error* why);

    std::shared_ptr<LimitStore> shared_;
    LocalLimitStore local_;
    Clock clock_;
    std::atomic<bool> sharedDown_{false};
    std::atomic<int64_t> retrySharedAt_{0};  // steady microseconds
    std::atomic<uint64_t> localChecks_{0};
    std::array<std::atomic<uint64_t>, kLimitClasses> refusals_{};
};

}  // namespace brivanta::core
