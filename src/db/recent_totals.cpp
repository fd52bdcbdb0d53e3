#include "db/recent_totals.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace brivanta::db::totals {

namespace {

using Clock = std::chrono::steady_clock;

// Tables share a write count by the hash of their name: a write to one of them only costs the
// others a recount.
std::array<std::atomic<uint64_t>, 64> writes{};

std::atomic<uint64_t>& slot(const std::string& table) { return writes[std::hash<std::string>{}(table) % writes.size()]; }

struct Kept {
    int64_t total;
    uint64_t generation;
    Clock::time_point counted;
};

// Distinct filters are few in use; a flood of distinct ones empties the store.
constexpr size_t kMostKept = 4096;

std::mutex mutex;
std::unordered_map<std::string, Kept> kept;

}  // namespace

void forget() {
    std::lock_guard lock(mutex);
    kept.clear();
}

uint64_t generation(const std::string& table) { return slot(table).load(std::memory_order_acquire); }
void changed(const std::string& table) { slot(table).fetch_add(1, std::memory_order_acq_rel); }

std::optional<int64_t> lookup(const std::string& key, uint64_t generation) {
    std::lock_guard lock(mutex);
    auto it = kept.find(key);
    if (it == kept.end() || it->second.generation != generation || Clock::now() - it->second.counted >= kFreshFor)
        return std::nullopt;
    return it->second.total;
}

void store(const std::string& key, uint64_t generation, int64_t total) {
    std::lock_guard lock(mutex);
    if (kept.size() >= kMostKept) kept.clear();
    kept[key] = Kept{total, generation, Clock::now()};
}

}  // namespace brivanta::db::totals
