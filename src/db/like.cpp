#include "db/like.hpp"

namespace brivanta::db {

std::string containsCondition(std::string_view column) { return std::string(column) + " LIKE ? ESCAPE '!'"; }

std::string containsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '!') pattern += '!';
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace brivanta::db
