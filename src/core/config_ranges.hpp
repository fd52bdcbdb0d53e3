#pragma once
// The numeric settings that have a range: a value outside it is refused, never narrowed or
// replaced in silence (a port of 70000 would otherwise listen on 4464).
#include "core/config.hpp"
#include "core/config_problems.hpp"

namespace brivanta::config {

// Every setting outside its range, named with its key and its range.
Problems checkRanges(const Config& config);

}  // namespace brivanta::config
