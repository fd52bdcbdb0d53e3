#pragma once
// A broken property is a fault like a crash: it is reported and the run stops, so that libFuzzer
// keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace brivanta::fuzz {

[[noreturn]] inline void broken(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "property broken: %.*s\n%.*s\n", int(what.size()), what.data(), int(detail.size()),
                 detail.data());
    std::abort();
}

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) broken(what, detail);
}

}  // namespace brivanta::fuzz
