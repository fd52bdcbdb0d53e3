#include "core/json_text.hpp"

#include <charconv>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace brivanta {

namespace {

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0: overlong forms, surrogates and
// code points past U+10FFFF are not well formed, as for the JSON library.
size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto follows = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!follows(1) || !follows(2)) return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3)) return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
        return 4;
    }
    return 0;
}

const char* shortEscape(unsigned char c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: return nullptr;
    }
}

}  // namespace

bool isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const size_t n = sequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void JsonText::integer(int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void JsonText::unsignedInteger(uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void JsonText::text(std::string_view v) {
    const size_t start = out_.size();
    out_.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const auto* end = p + v.size();
    size_t plain = 0;  // start of the run not yet copied
    for (size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            // Stored text is well formed (the data layer refuses the rest); older or outside
            // text that is not gets the library's own replacement.
            const size_t n = sequenceLength(p + i, end);
            if (n == 0) {
                out_.resize(start);
                detail::appendDump(*this, Json(v));
                return;
            }
            i += n - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(v.data() + plain, i - plain);
        plain = i + 1;
        if (const char* e = shortEscape(c)) {
            out_.append(e);
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out_.append(u, sizeof u);
        }
    }
    out_.append(v.data() + plain, v.size() - plain);
    out_.push_back('"');
}

void detail::appendDump(JsonText& out, const Json& value) {
    out.raw(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace brivanta
