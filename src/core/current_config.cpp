#include "core/current_config.hpp"

#include <atomic>

namespace brivanta::core {

namespace {
std::atomic<std::shared_ptr<const config::Config>>& configSlot() {
    static std::atomic<std::shared_ptr<const config::Config>> slot{
        std::make_shared<const config::Config>()};
    return slot;
}
}  // namespace

std::shared_ptr<const config::Config> config() { return configSlot().load(std::memory_order_acquire); }

void setConfig(std::shared_ptr<const config::Config> snapshot) {
    configSlot().store(std::move(snapshot), std::memory_order_release);
}

}  // namespace brivanta::core
