#pragma once
// The Host header of a request, checked before it is echoed into a cookie attribute.
#include <optional>
#include <string>
#include <string_view>

namespace brivanta::identity {

// The host name of a Host header value, port removed, when it is a plain DNS name (letters,
// digits and inner hyphens, dot-separated labels of 1-63 characters, 253 at most, last label
// not all digits). Nothing for an IP address, an empty value or anything else: the cookie
// then goes without a Domain attribute.
std::optional<std::string> CookieDomain(std::string_view host);

}  // namespace brivanta::identity
