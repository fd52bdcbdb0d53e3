#pragma once
// Process-wide handles, set up once at start and shared by every task.
#include <memory>

#include "config/config.hpp"

namespace brivanta::global {

// The configuration in force: one consistent snapshot, replaced whole on a file change.
std::shared_ptr<const config::Config> config();
void setConfig(std::shared_ptr<const config::Config> snapshot);

}  // namespace brivanta::global
