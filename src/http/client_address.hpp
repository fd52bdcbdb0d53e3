#pragma once
// The address a request comes from: the socket's peer. Only when the peer is a trusted proxy
// do its forwarding headers name the client, so that nobody chooses an address by sending one.
#include <string>
#include <vector>

#include "core/address_blocks.hpp"

namespace brivanta::http {

class Context;

// The peer, or, when the peer is one of `trusted`, the right-most address of X-Forwarded-For
// that is not (the left-most when all are), else X-Real-IP. An entry that is not an address
// ends the walk at the last trusted hop before it.
core::IpAddress clientAddress(const Context& c, const std::vector<core::AddressBlock>& trusted);

// The peer of "ip:port" (IPv6 without brackets, as the server writes it).
core::IpAddress peerAddress(const std::string& remoteAddr);

// `limits.trusted-proxies` of the configuration in force, parsed once per configuration and
// thread.
const std::vector<core::AddressBlock>& trustedProxies();

// Whether the peer is one of the trusted proxies, whose headers about the request are believed.
bool fromTrustedProxy(const Context& c);

}  // namespace brivanta::http
