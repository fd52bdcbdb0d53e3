#pragma once
// Outside services whose credentials the configuration leaves empty: each call to them can
// only fail, so start-up says so once instead of leaving it to a "could not resolve" later.
#include <string>
#include <vector>

namespace brivanta::config { struct Config; }

namespace brivanta::app {

// One line per service: what it is needed for and the empty settings ("mini-program.app-id").
std::vector<std::string> MissingCredentials(const config::Config& cfg);
// Logs each of them as a warning.
void WarnMissingCredentials(const config::Config& cfg);

}  // namespace brivanta::app
