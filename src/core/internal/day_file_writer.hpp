#pragma once
// Appends entries of one level to director/YYYY-MM-DD/level.log, opening and closing the
// file for every entry, and sweeps out old day folders before each write.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivanta::log::internal {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Removes every directory below `director` (any depth) last modified before now minus
// `days` calendar days. `director` itself and plain files stay.
Status sweepOldDirectories(const std::filesystem::path& director, int64_t days,
                           std::chrono::system_clock::time_point now);

class DayFileWriter {
public:
    DayFileWriter(std::filesystem::path director, std::string levelWord, int64_t retentionDays,
                  Clock clock = {});
    // Success also when the day folder cannot be created: the entry is then dropped.
    Status write(std::string_view line);
    // The same, into the folder of the day of `at` (lines written a little after they were made).
    Status write(std::string_view line, std::chrono::system_clock::time_point at);

private:
    std::filesystem::path director_;
    std::string fileName_;
    int64_t retentionDays_;
    Clock clock_;
    std::mutex mutex_;
};

}  // namespace brivanta::log::internal
