/*
 * Holds one request id per thread, and makes and checks such ids. The current id is a thread-local
 * view that a RequestIdScope swaps in and later puts back, so work handed to another thread needs
 * a scope of its own there. New ids come from one atomic counter, mixed and then spelled in 64
 * characters.
 */
#include "core/request_id.hpp"

#include <atomic>
#include <cstdint>
#include <random>

namespace brivanta::core {

namespace {

thread_local std::string_view current;

// splitmix64's finaliser: a bijection, so distinct counter values give distinct ids.
uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

uint64_t processStart() {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

std::atomic<uint64_t> issued{processStart()};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool idCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '_': case '.': case ':': case '+': case '=': case '/': case '@': return true;
        default: return false;
    }
}

}  // namespace

std::string_view currentRequestId() { return current; }

// The old id is saved before current changes. Nested scopes must end innermost first, or a stale
// id comes back.
RequestIdScope::RequestIdScope(std::string_view id) : previous_(current) { current = id; }
RequestIdScope::~RequestIdScope() { current = previous_; }

std::string newRequestId() {
    uint64_t bits = mix(issued.fetch_add(1, std::memory_order_relaxed));
    // Short enough for the string's own buffer: no allocation.
    std::string id(11, 'A');
    // Six bits a character: ten take 60 bits and the eleventh the last 4, so all 64 survive and
    // distinct numbers stay distinct.
    for (char& c : id) {
        c = kAlphabet[bits & 63];
        bits >>= 6;
    }
    return id;
}

bool acceptableRequestId(std::string_view id) {
    if (id.empty() || id.size() > kMaxRequestIdLength) return false;
    for (unsigned char c : id)
        if (!idCharacter(c)) return false;
    return true;
}

}  // namespace brivanta::core
