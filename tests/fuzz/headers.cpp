// Header and cookie reading: any header lines are read without a fault; a cookie value is what
// the Cookie header says for that name; a cookie domain taken from Host is a plain host name.
#include <string>

#include "http/context.hpp"
#include "identity/host_name.hpp"
#include "identity/jwt.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

// Walks the name once, counting the characters of the current label. The loop runs one step past
// the end so that the last label is closed by the same branch as a dot. For "a-.b" the dot at
// index 2 finds name[1] to be a hyphen and refuses.
bool plainHostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            // The zero-length test must come first: with a leading dot, i is 0 and name[i - 1]
            // would read before the string.
            if (label == 0 || label > 63 || name[i - 1] == '-' || name[i - label] == '-') return false;
            label = 0;
            continue;
        }
        const char ch = name[i];
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') return false;
        ++label;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    http::Context c;
    // Splits the input into one header a line. A last line without a newline ends at the input's
    // size, and lines without a colon are dropped. The value keeps what follows the first colon,
    // including spaces and a trailing carriage return.
    for (size_t at = 0; at < input.size();) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        const auto colon = line.find(':');
        if (colon != std::string::npos) c.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
        at = end + 1;
    }
    const std::string type = c.contentType();
    fuzz::require(type.find(';') == std::string::npos, "a media type has no parameters", type);
    (void)identity::GetToken(c);
    (void)c.formParams();

    for (const char* name : {"brivanta-token", "x-token", "a"}) {
        auto value = c.cookie(name);
        if (!value) continue;
        fuzz::require(c.header("Cookie")->find(std::string(name) + "=" + *value) != std::string::npos,
                      "a cookie's value is the one the header gives its name", input);
    }
    if (auto host = c.header("Host")) {
        if (auto domain = identity::CookieDomain(*host)) {
            fuzz::require(plainHostName(*domain), "a cookie domain is a plain host name", *domain);
            // The search compares exact bytes, so the domain must keep the letter case in which
            // Host was given.
            fuzz::require(host->find(*domain) != std::string_view::npos, "a cookie domain comes from Host", *domain);
            identity::ClearToken(c);
        }
    }
    return 0;
}
