/*
 * Trims configured hosts and masks credentials in error texts before these are passed on.
 */
#include "clients/outside_text.hpp"

namespace brivanta::outside {

// Lets a path that begins with '/' be appended without doubling the slash.
std::string withoutTrailingSlashes(std::string host) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

std::string maskSecrets(std::string text, std::initializer_list<std::string_view> secrets) {
    for (auto s : secrets) {
        // An empty secret would match at every position and fill the text with stars.
        if (s.empty()) continue;
        // The search goes on behind the three stars, so a secret made of stars cannot match its
        // own mask forever.
        for (size_t pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 3))
            text.replace(pos, s.size(), "***");
    }
    return text;
}

std::string maskedCallError(std::string text, const std::string& url, std::initializer_list<std::string_view> secrets) {
    // The whole query goes first, since it may hold a secret in percent-encoded form that the
    // plain search below would miss: "/p?key=a%2Fb" is shown as "/p?***".
    if (auto q = url.find('?'); q != std::string::npos) {
        const std::string shown = url.substr(0, q) + "?***";
        for (size_t pos = text.find(url); pos != std::string::npos; pos = text.find(url, pos + shown.size()))
            text.replace(pos, url.size(), shown);
    }
    return maskSecrets(std::move(text), secrets);
}

// Relies on libcurl's wording for an answer that ended before its announced length.
bool brokeOffWhileReading(std::string_view error) {
    return error.find("transfer closed with") != std::string_view::npos ||
           error.find("bytes missing") != std::string_view::npos;
}

}  // namespace brivanta::outside
