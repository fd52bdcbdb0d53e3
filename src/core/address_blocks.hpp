#pragma once
// IP addresses and CIDR blocks, IPv4 and IPv6 alike: an IPv4 address is held as its IPv6
// mapped form (::ffff:a.b.c.d), so one comparison serves both.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brivanta::core {

struct IpAddress {
    std::array<uint8_t, 16> bytes{};
    bool isV4() const;
    // "203.0.113.7", "2001:db8::1": the usual text, IPv4 for a mapped address.
    std::string text() const;
    // The address with every bit after the first `bits` cleared (IPv4 counts its own 32).
    IpAddress masked(int bits) const;
};

// "203.0.113.7", "2001:db8::1", "::ffff:203.0.113.7", "[2001:db8::1]"; surrounding spaces
// are ignored.
std::optional<IpAddress> parseIp(std::string_view text);

// "10.0.0.0/8", "2001:db8::/32", or one address (a block of one).
struct AddressBlock {
    IpAddress network;
    int bits = 128;  // of the 128-bit form
    bool contains(const IpAddress& a) const;
};
std::optional<AddressBlock> parseBlock(std::string_view text);

// Every text as a block; an error naming the first that is not one.
Result<std::vector<AddressBlock>> parseBlocks(const std::vector<std::string>& texts);

}  // namespace brivanta::core
