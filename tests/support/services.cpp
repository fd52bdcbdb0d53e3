/*
 * Stands in for the stores with an unconfigured database and a null pointer.
 */
#include "support/services.hpp"

#include "db/database.hpp"

namespace brivanta::test {

std::unique_ptr<app::Services> servicesWithoutStores() {
    return std::make_unique<app::Services>(db::Database::unconfigured(), nullptr);
}

}  // namespace brivanta::test
