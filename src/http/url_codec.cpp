/*
 * Turns raw query text into decoded name and value pairs, in the order they appear. The text is
 * cut at '&' and then at the first '=', and only then are both halves decoded, so an escaped
 * separator stays data: "b=x%3Dy" gives b with the value "x=y".
 */
#include "http/url_codec.hpp"

namespace brivanta::http {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string decodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Output is not scanned again, so "%2541" gives "%41". A '%' without two hex digits after
        // it is copied as it stands.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Params parseQueryString(std::string_view text) {
    Params out;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        // Without the npos test amp + 1 would wrap to 0 and the loop would never end.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(decodeQueryComponent(piece), std::string());
        else
            out.emplace_back(decodeQueryComponent(piece.substr(0, eq)),
                             decodeQueryComponent(piece.substr(eq + 1)));
    }
    return out;
}

}  // namespace brivanta::http
