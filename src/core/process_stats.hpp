#pragma once
// The process as the kernel sees it, for the metrics page.
#include <cstdint>

namespace brivanta::core {

struct ProcessStats {
    uint64_t residentBytes = 0;
    uint64_t openDescriptors = 0;
    double startTimeSeconds = 0;  // since the Unix epoch
};

ProcessStats readProcessStats();

}  // namespace brivanta::core
