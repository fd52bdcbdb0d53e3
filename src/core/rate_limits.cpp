/*
 * Decides whether a request may proceed, by token bucket or by daily count. Limits builds a key
 * from class, client and, for quotas, the day, then asks the shared store and falls back to the
 * local one when that returns an error. A failure pauses shared checks for a second, after which a
 * request tries again. Refusals are tallied by class for the metrics, whichever store decided.
 */
#include "core/rate_limits.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/logger.hpp"
#include "core/metrics_text.hpp"

namespace brivanta::core {

namespace {

// After the shared store failed, checks stay in this instance this long before it is asked
// again: a store that does not answer must not hold every request for its time limit.
constexpr int64_t kSharedRetryMicros = 1'000'000;
// Entries the local store keeps before it sweeps the lapsed ones.
constexpr size_t kSweepAbove = 100'000;

int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The bucket's arithmetic, the same as the shared store's script: a bucket of `burst` tokens,
// one token every `interval` microseconds, kept as the time at which it is full again.
struct Bucket {
    // With perMinute 30 and burst 5, interval is 2,000,000 microseconds and span, the time an
    // empty bucket needs to fill, is 10,000,000.
    double interval, span;
    explicit Bucket(const config::LimitRate& r)
        : interval(60e6 / double(r.perMinute)), span(double(r.burst) * interval) {}
};

// Local midnight after `now`, and the day's number (YYYYMMDD).
std::pair<int64_t, std::chrono::seconds> localDay(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm day{};
    localtime_r(&t, &day);
    // 5 March 2024 becomes 20240305.
    const int64_t number = int64_t(day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
    // mktime normalises a day past the month's end, and tm_isdst of -1 makes it work out daylight
    // saving itself, so days of 23 or 25 hours come out right.
    day.tm_mday += 1;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&day);
    return {number, std::chrono::seconds(std::max<int64_t>(1, int64_t(midnight - t)))};
}

}  // namespace

const char* limitClassName(LimitClass c) {
    switch (c) {
        case LimitClass::None: return "none";
        case LimitClass::SignIn: return "sign-in";
        case LimitClass::Lookups: return "lookups";
        case LimitClass::Writes: return "writes";
        case LimitClass::PaidCalls: return "paid-calls";
        case LimitClass::Reads: return "reads";
        case LimitClass::ClassifyDay: return "classify-per-day";
    }
    return "none";
}

// ---- this process's buckets ----------------------------------------------------------------

Result<Admission> LocalLimitStore::take(const std::string& key, const config::LimitRate& rate) {
    const Bucket b(rate);
    const int64_t now = steadyMicros();
    std::lock_guard lock(mutex_);
    sweep(now);
    Entry& e = entries_[key];
    // Each token moves the full-again time one interval later, starting from now if the bucket is
    // already full. At 30 a minute with burst 5, five immediate takes reach 10 s ahead; a sixth
    // would reach 12 s, so it is refused with a wait of 2 s and until stays unchanged.
    const double next = double(std::max(e.until, now)) + b.interval;
    if (next - double(now) > b.span)
        return Admission{false, std::max<int64_t>(1, int64_t(std::ceil((next - double(now) - b.span) / 1e6)))};
    e.until = int64_t(next);
    return Admission{};
}

Result<Admission> LocalLimitStore::count(const std::string& key, int64_t most, std::chrono::seconds life) {
    const int64_t now = steadyMicros();
    std::lock_guard lock(mutex_);
    // Sweeping has to come before the lookup, because erasing could invalidate the reference to
    // the entry.
    sweep(now);
    Entry& e = entries_[key];
    // A new key has until 0 and so counts as lapsed. The window is fixed at its first use; later
    // uses do not extend it.
    if (e.until <= now) e = Entry{now + life.count() * 1'000'000, 0};
    // Refused uses are not counted. The wait is rounded up: 1,200,000 microseconds left gives 2 s.
    if (e.uses >= most) return Admission{false, std::max<int64_t>(1, (e.until - now + 999'999) / 1'000'000)};
    ++e.uses;
    return Admission{};
}

// The caller must hold mutex_. Dropping a lapsed entry changes no verdict, since a full bucket or
// an expired count behaves just like an absent key.
void LocalLimitStore::sweep(int64_t now) {
    if (entries_.size() < kSweepAbove) return;
    std::erase_if(entries_, [now](const auto& kv) { return kv.second.until <= now; });
}

// ---- shared when possible --------------------------------------------------------------------

Limits::Limits(std::shared_ptr<LimitStore> shared, Clock clock) : shared_(std::move(shared)), clock_(std::move(clock)) {}

bool Limits::sharedUsable() const {
    if (!shared_) return false;
    return !sharedDown_.load(std::memory_order_relaxed) || steadyMicros() >= retrySharedAt_.load(std::memory_order_relaxed);
}

void Limits::noteShared(bool answered, const Error* why) {
    if (answered) {
        // exchange returns the previous state, so only the thread that flips the flag logs, giving
        // one line per change rather than one per request.
        if (sharedDown_.exchange(false)) log::info("rate limits are shared through Redis again");
        return;
    }
    retrySharedAt_.store(steadyMicros() + kSharedRetryMicros, std::memory_order_relaxed);
    if (!sharedDown_.exchange(true))
        log::warn("rate limits are counted in this instance: Redis does not answer", {log::err(*why)});
}

// ask receives the store to use, so the same operation can run against either one. Only an error
// leads to the local store; a refusal by the shared store is an answer and stands.
template <class F> Admission Limits::decide(LimitClass cls, F&& ask) {
    Admission verdict;
    bool counted = false;
    if (sharedUsable()) {
        auto answer = ask(*shared_);
        noteShared(bool(answer), answer ? nullptr : &answer.error());
        if (answer) {
            verdict = *answer;
            counted = true;
        }
    }
    if (!counted) {
        localChecks_.fetch_add(1, std::memory_order_relaxed);
        // Should the local store return an error, the default Admission lets the request through.
        verdict = ask(local_).value_or(Admission{});
    }
    if (!verdict.admitted) refusals_[size_t(cls)].fetch_add(1, std::memory_order_relaxed);
    return verdict;
}

Admission Limits::take(LimitClass cls, std::string_view who, const config::LimitRate& rate, Scope scope) {
    if (rate.off()) return {};
    // The "limit:" and "quota:" prefixes keep buckets and counts apart, as both kinds share one
    // map in the local store.
    std::string key = "limit:" + std::string(limitClassName(cls)) + ":" + std::string(who);
    // Instance scope goes straight to the local buckets, so these checks neither touch the shared
    // store nor raise localChecks_.
    if (scope == Scope::Instance) {
        Admission verdict = local_.take(key, rate).value_or(Admission{});
        if (!verdict.admitted) refusals_[size_t(cls)].fetch_add(1, std::memory_order_relaxed);
        return verdict;
    }
    return decide(cls, [&](LimitStore& store) { return store.take(key, rate); });
}

Admission Limits::countToday(LimitClass cls, std::string_view who, int64_t most) {
    if (most <= 0) return {};
    const auto [day, untilMidnight] = localDay(clock_());
    // With the day in the key, midnight starts a fresh count without any reset.
    std::string key = "quota:" + std::string(limitClassName(cls)) + ":" + std::string(who) + ":" + std::to_string(day);
    // The count outlives its day by an hour, so a clock a little behind still finds it.
    const auto life = untilMidnight + std::chrono::hours(1);
    Admission verdict = decide(cls, [&](LimitStore& store) { return store.count(key, most, life); });
    // The store measures its wait to the end of the longer life. With 600 s to midnight the count
    // lives 4200 s, but the client is told 600.
    if (!verdict.admitted) verdict.retryAfterSeconds = untilMidnight.count();
    return verdict;
}

void Limits::writeMetrics(MetricsText& out) const {
    out.family("brivanta_limit_refusals_total", "counter", "Requests refused by a rate limit or quota, by class.");
    // Starts at 1 to pass over None, the class that is not limited.
    for (int c = 1; c < kLimitClasses; ++c)
        out.sample("brivanta_limit_refusals_total", {{"class", limitClassName(LimitClass(c))}},
                   refusals_[size_t(c)].load(std::memory_order_relaxed));
    out.family("brivanta_limit_local_checks_total", "counter",
               "Checks of shared limits counted in this instance because Redis did not answer.");
    out.sample("brivanta_limit_local_checks_total", localChecks_.load(std::memory_order_relaxed));
    out.family("brivanta_limit_shared", "gauge", "1 while the rate limits are shared through Redis.");
    // Reflects the last shared check: after an outage it stays 0 until a later request gets an
    // answer.
    out.sample("brivanta_limit_shared", uint64_t(shared_ && !sharedDown_.load(std::memory_order_relaxed)));
}

}  // namespace brivanta::core
