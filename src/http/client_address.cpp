/*
 * Decides which address a request counts as coming from. The socket's peer is the answer unless it
 * lies in a trusted block; then the forwarding headers are read, from the hop nearest the server
 * towards the client. The blocks are kept per thread, and a changed configuration is picked up by
 * the next call.
 */
#include "http/client_address.hpp"

#include <algorithm>
#include <memory>
#include <strings.h>

#include "core/current_config.hpp"
#include "http/context.hpp"

namespace brivanta::http {

namespace {

bool isTrusted(const core::IpAddress& a, const std::vector<core::AddressBlock>& trusted) {
    return std::any_of(trusted.begin(), trusted.end(), [&](const core::AddressBlock& b) { return b.contains(a); });
}

// Every address of every X-Forwarded-For header, in the order the hops appended them.
std::vector<std::string_view> forwardedChain(const Context& c) {
    // The entries are views into c.headers, so the chain must not outlive them.
    std::vector<std::string_view> chain;
    for (const auto& [name, value] : c.headers) {
        if (strcasecmp(name.c_str(), "X-Forwarded-For") != 0) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            chain.push_back(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return chain;
}

}  // namespace

const std::vector<core::AddressBlock>& trustedProxies() {
    thread_local std::shared_ptr<const config::Config> parsedFrom;
    thread_local std::vector<core::AddressBlock> blocks;
    auto cfg = core::config();
    // Holding parsedFrom keeps the old configuration alive, so a new one cannot reuse its address
    // and pass for it. A list that does not parse leaves no proxy trusted.
    if (cfg != parsedFrom) {
        blocks = core::parseBlocks(cfg->limits.trustedProxies).value_or(std::vector<core::AddressBlock>{});
        parsedFrom = std::move(cfg);
    }
    return blocks;
}

bool fromTrustedProxy(const Context& c) {
    const auto& trusted = trustedProxies();
    return !trusted.empty() && isTrusted(peerAddress(c.remoteAddr), trusted);
}

core::IpAddress peerAddress(const std::string& remoteAddr) {
    // IPv6 has colons of its own, so only the last one is the port's; without a colon the whole
    // text is parsed.
    const auto colon = remoteAddr.rfind(':');
    auto peer = core::parseIp(std::string_view(remoteAddr).substr(0, colon));
    return peer ? *peer : core::IpAddress{};
}

core::IpAddress clientAddress(const Context& c, const std::vector<core::AddressBlock>& trusted) {
    const core::IpAddress peer = peerAddress(c.remoteAddr);
    if (trusted.empty() || !isTrusted(peer, trusted)) return peer;
    const auto chain = forwardedChain(c);
    if (chain.empty()) {
        auto real = c.header("X-Real-IP");
        auto named = real ? core::parseIp(*real) : std::nullopt;
        return named ? *named : peer;
    }
    core::IpAddress hop = peer;
    // With entries A, B, C and only B and C trusted, C and B are passed over and A is returned.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto named = core::parseIp(*it);
        if (!named) return hop;  // garbage from beyond the trusted hops names nobody
        hop = *named;
        if (!isTrusted(hop, trusted)) return hop;
    }
    return hop;
}

}  // namespace brivanta::http
