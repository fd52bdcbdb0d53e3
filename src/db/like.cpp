#include "db/like.hpp"

namespace brivanta::db {

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";

// The column with A-Z lowered and every other character kept.
std::string asciiLowered(Engine engine, std::string_view column) {
    if (engine == Engine::Postgres)
        return "translate(" + std::string(column) + ", '" + std::string(kUpper) + "', '" + std::string(kLower) + "')";
    // MySQL has no translate(); REPLACE() compares bytes whatever the collation.
    std::string folded(column);
    for (size_t i = 0; i < kUpper.size(); ++i)
        folded = "REPLACE(" + folded + ", '" + kUpper[i] + "', '" + kLower[i] + "')";
    return folded;
}

}  // namespace

std::string containsCondition(Engine engine, std::string_view column) {
    const std::string subject = engine == Engine::Sqlite ? std::string(column) : asciiLowered(engine, column);
    return subject + " LIKE ? ESCAPE '!'";
}

std::string containsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '!') pattern += '!';
        pattern += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return pattern + "%";
}

}  // namespace brivanta::db
