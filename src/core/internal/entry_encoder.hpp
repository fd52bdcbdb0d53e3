#pragma once
// Turns one log entry into its text line (json or console form).
#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.hpp"

namespace brivanta::log::internal {

// Empty means info, an unknown name means debug; case does not matter.
Level parseLevel(std::string_view name);
// The lower-case word used in entries and file names.
std::string_view levelName(Level level);

enum class LevelEncoding { Lowercase, LowercaseColor, Capital, CapitalColor };
// Unknown names fall back to the plain lower-case form.
LevelEncoding parseLevelEncoding(std::string_view name);
std::string encodeLevel(Level level, LevelEncoding encoding);

// Local time as YYYY-MM-DD hh:mm:ss.
std::string formatLocalTime(std::chrono::system_clock::time_point t);
// Local date as YYYY-MM-DD.
std::string formatLocalDate(std::chrono::system_clock::time_point t);

struct EntryFormat {
    bool json = false;
    LevelEncoding levelEncoding = LevelEncoding::Lowercase;
    std::string prefix;
    bool showLine = false;
};

// One entry, ending with a line feed.
std::string encodeEntry(const EntryFormat& format, Level level,
                        std::chrono::system_clock::time_point time, std::string_view message,
                        const std::vector<Field>& fields, const std::source_location& where);

// A JSON string literal (quotes included); invalid UTF-8 becomes U+FFFD.
std::string jsonQuote(std::string_view text);

}  // namespace brivanta::log::internal
