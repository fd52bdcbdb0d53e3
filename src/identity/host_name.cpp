#include "identity/host_name.hpp"

#include <algorithm>

namespace brivanta::identity {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool validLabel(std::string_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; });
}

}  // namespace

std::optional<std::string> CookieDomain(std::string_view host) {
    // A port is digits after the one colon; more colons mean an IPv6 literal or junk.
    if (auto colon = host.find(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
        host = host.substr(0, colon);
    }
    if (host.empty() || host.size() > 253) return std::nullopt;
    std::string_view rest = host, label;
    while (true) {
        auto dot = rest.find('.');
        label = rest.substr(0, dot);
        if (!validLabel(label)) return std::nullopt;
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    // An all-digit last label is an IPv4 address (or no name at all).
    if (std::all_of(label.begin(), label.end(), isDigit)) return std::nullopt;
    return std::string(host);
}

}  // namespace brivanta::identity
