#pragma once
// The server's services built on no database and no Redis: enough to build the route table.
#include <memory>

#include "app/services.hpp"

namespace brivanta::test {

std::unique_ptr<app::Services> servicesWithoutStores();

}  // namespace brivanta::test
