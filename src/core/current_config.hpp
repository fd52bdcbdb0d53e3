#pragma once
// Process-wide handles, set up once at start and shared by every task.
#include <memory>

#include "core/config.hpp"

namespace brivanta::core {

// The configuration in force: one consistent snapshot, replaced whole on a file change.
std::shared_ptr<const config::Config> config();
void setConfig(std::shared_ptr<const config::Config> snapshot);

}  // namespace brivanta::core
