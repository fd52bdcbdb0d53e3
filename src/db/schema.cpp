/*
 * Builds table names from type names and a process-wide prefix, which is read at each call, so a
 * schema declared before setTablePrefix still follows the new prefix.
 */
#include "db/schema.hpp"

#include <cctype>
#include <mutex>

namespace brivanta::db {

namespace {
std::string& prefixSlot() {
    static std::string prefix = "brivanta_";
    return prefix;
}
}  // namespace

void setTablePrefix(std::string prefix) { prefixSlot() = std::move(prefix); }
const std::string& tablePrefix() { return prefixSlot(); }

std::string snakeCase(std::string_view typeName) {
    std::string out;
    for (size_t i = 0; i < typeName.size(); ++i) {
        char c = typeName[i];
        if (std::isupper(static_cast<unsigned char>(c))) {
            bool prevLower = i > 0 && !std::isupper(static_cast<unsigned char>(typeName[i - 1]));
            bool nextLower = i + 1 < typeName.size() && std::islower(static_cast<unsigned char>(typeName[i + 1]));
            bool prevUpper = i > 0 && std::isupper(static_cast<unsigned char>(typeName[i - 1]));
            // An underscore starts a new word but keeps a run of capitals together: CarePlan gives
            // care_plan, and HTTPServer gives http_server because the S is followed by a lowercase
            // letter.
            if (i > 0 && (prevLower || (prevUpper && nextLower))) out += '_';
            out += char(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

std::string TableInfo::name() const { return fixedName.empty() ? tablePrefix() + baseName : fixedName; }

}  // namespace brivanta::db
