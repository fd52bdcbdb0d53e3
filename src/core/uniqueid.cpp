#include "core/uniqueid.hpp"

#include <uuid/uuid.h>

namespace brivanta::uniqueid {

namespace {
std::string text(const uuid_t u) {
    char out[37];
    uuid_unparse_lower(u, out);
    return out;
}
}  // namespace

std::string GenerateId() {
    uuid_t u;
    uuid_generate_time_safe(u);  // -1 only means uuidd is absent; the UUID is still unique
    return text(u);
}

std::string GenerateName() {
    uuid_t u;
    uuid_generate_random(u);
    return "花友" + text(u).substr(6, 6);
}

}  // namespace brivanta::uniqueid
