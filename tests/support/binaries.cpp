/*
 * Finds the programs from the running binary's own path, two levels up: /b/tests/run gives
 * /b/brivanta, whatever the working directory.
 */
#include "support/binaries.hpp"

#include <filesystem>

namespace brivanta::test {

namespace {

std::string besideTests(const char* name) {
    auto tree = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    return (tree / name).string();
}

}  // namespace

std::string serverBinary() { return besideTests("brivanta"); }
std::string adminBinary() { return besideTests("brivanta-admin"); }

}  // namespace brivanta::test
