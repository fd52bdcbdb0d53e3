#include "core/current_config.hpp"

#include <atomic>

namespace brivanta::core {

namespace {
std::atomic<std::shared_ptr<const config::Config>>& configSlot() {
    static std::atomic<std::shared_ptr<const config::Config>> slot{
        std::make_shared<const config::Config>()};
    return slot;
}

// Bumped by every change: a thread keeps its own copy of the snapshot until then, because
// loading the shared slot takes a lock that every request's threads would contend on.
std::atomic<uint64_t> generation{0};

}  // namespace

std::shared_ptr<const config::Config> config() {
    thread_local uint64_t seen = ~uint64_t(0);
    thread_local std::shared_ptr<const config::Config> snapshot;
    const uint64_t now = generation.load(std::memory_order_acquire);
    if (now != seen) {
        snapshot = configSlot().load(std::memory_order_acquire);
        seen = now;
    }
    return snapshot;
}

void setConfig(std::shared_ptr<const config::Config> snapshot) {
    configSlot().store(std::move(snapshot), std::memory_order_release);
    generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace brivanta::core
