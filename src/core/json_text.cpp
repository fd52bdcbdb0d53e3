/*
 * Appends JSON scalars and strings straight to the caller's output string. Text is scanned once:
 * stretches that need no escape are copied whole, and escapes go in between. Malformed UTF-8
 * abandons that scan and has the JSON library write the whole value.
 */
#include "core/json_text.hpp"

#include <charconv>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace brivanta {

namespace {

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

void JsonText::integer(int64_t v) {
    // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room
    // and its error code needs no check.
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
    // Kept so that the fallback can cut off the opening quote and any partial text while leaving
    // earlier output intact.
    const size_t start = out_.size();
    out_.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    size_t plain = 0;  // start of the run not yet copied
    for (size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            // Stored text is well formed (the data layer refuses the rest); older or outside
            // text that is not gets the library's own replacement.
            const size_t n = utf8SequenceLength(v, i);
            if (n == 0) {
                out_.resize(start);
                detail::appendDump(*this, Json(v));
                return;
            }
            // The loop adds the last step: a three-byte sequence at 4 sets i to 6, then 7. Its
            // bytes stay in the pending run.
            i += n - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // For ab"c the quote at 2 flushes "ab" and moves plain to 3; the append after the loop
        // copies "c".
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
