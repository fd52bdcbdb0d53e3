#include "core/process_stats.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brivanta::core {

namespace {

uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

uint64_t openDescriptors() {
    std::error_code ec;
    uint64_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n > 0 ? n - 1 : 0;  // the iterator's own descriptor
}

// The kernel counts the start in clock ticks after boot; the boot time is in /proc/stat.
double startTimeSeconds() {
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // The command name may hold spaces and parentheses: the fields after it follow the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) ticks = std::stoull(field);
    std::ifstream system("/proc/stat");
    std::string line;
    unsigned long long boot = 0;
    while (std::getline(system, line))
        if (line.rfind("btime ", 0) == 0) boot = std::stoull(line.substr(6));
    return double(boot) + double(ticks) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

ProcessStats readProcessStats() {
    static const double started = startTimeSeconds();
    return {residentBytes(), openDescriptors(), started};
}

}  // namespace brivanta::core
