/*
 * Parses IP addresses and CIDR blocks into a 16-byte form and tests whether a block holds an
 * address. parseBlock() takes the address from parseIp() and clears the bits behind the prefix
 * with firstBits(). contains() relies on that: it masks the candidate the same way and compares
 * all 16 bytes, so a network with stray bits would match nothing.
 */
#include "core/address_blocks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace brivanta::core {

namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The address with every bit after the first `bits` of its 128 cleared.
IpAddress firstBits(IpAddress a, int bits) {
    // With bits = 100, bytes 0 to 11 shift by 8 and keep 0xff, byte 12 shifts by 4 and keeps 0xf0,
    // and the rest shift by 0 and become zero.
    for (int i = 0; i < 16; ++i) a.bytes[i] &= uint8_t(0xff00 >> std::clamp(bits - i * 8, 0, 8));
    return a;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool IpAddress::isV4() const { return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin()); }

std::string IpAddress::text() const {
    char out[INET6_ADDRSTRLEN] = {};
    if (isV4()) inet_ntop(AF_INET, bytes.data() + 12, out, sizeof out);
    else inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
    return out;
}

IpAddress IpAddress::masked(int bits) const { return firstBits(*this, isV4() ? bits + 96 : bits); }

std::optional<IpAddress> parseIp(std::string_view text) {
    text = trim(text);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // INET6_ADDRSTRLEN includes the terminating zero, so a text of that length would not fit in
    // buf.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    char buf[INET6_ADDRSTRLEN];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    IpAddress a;
    // IPv4 fills only the last four bytes, and the prefix is added on success; a successful IPv6
    // parse overwrites all sixteen.
    if (inet_pton(AF_INET, buf, a.bytes.data() + 12) == 1) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes.begin());
        return a;
    }
    if (inet_pton(AF_INET6, buf, a.bytes.data()) == 1) return a;
    return std::nullopt;
}

bool AddressBlock::contains(const IpAddress& a) const { return firstBits(a, bits).bytes == network.bytes; }

std::optional<AddressBlock> parseBlock(std::string_view text) {
    text = trim(text);
    const auto slash = text.find('/');
    // Without a slash the position is npos, and substr takes the whole text.
    auto address = parseIp(text.substr(0, slash));
    if (!address) return std::nullopt;
    // The prefix length counts the bits of the form written: "::ffff:10.0.0.0/104" is IPv6's.
    const int width = text.substr(0, slash).find(':') == std::string_view::npos ? 32 : 128;
    int bits = width;
    if (slash != std::string_view::npos) {
        std::string_view digits = text.substr(slash + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // The end check refuses "8x"; from_chars accepts a minus sign, hence the test for negative
        // lengths.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || bits < 0 || bits > width)
            return std::nullopt;
    }
    const int of128 = bits + (128 - width);
    return AddressBlock{firstBits(*address, of128), of128};
}

Result<std::vector<AddressBlock>> parseBlocks(const std::vector<std::string>& texts) {
    std::vector<AddressBlock> out;
    out.reserve(texts.size());
    for (const auto& t : texts) {
        auto block = parseBlock(t);
        if (!block) return makeError("'" + t + "' is neither an IP address nor a CIDR block");
        out.push_back(*block);
    }
    return out;
}

}  // namespace brivanta::core
