#include "db/text_rules.hpp"

#include <limits>

namespace brivanta::db {

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid (overlong forms,
// surrogates and code points above U+10FFFF included), as RFC 3629 defines it.
size_t sequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else return 0;
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

unsigned textSize(const TableInfo& table, std::string_view column) {
    for (const auto& c : table.columns)
        if (c.name == column && c.size > 0) return unsigned(c.size);
    return kDefaultTextSize;
}

size_t characterCount(std::string_view utf8) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++count) {
        size_t n = sequenceLength(utf8, i);
        i += n ? n : 1;
    }
    return count;
}

std::string refuseText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\0') return "text holds a NUL byte";
        size_t n = sequenceLength(text, i);
        if (!n) return "text is not valid UTF-8";
        i += n;
    }
    return {};
}

std::string refuseColumnValue(const ColumnInfo& column, const Value& value) {
    if (auto text = std::get_if<std::string>(&value)) {
        if (auto why = refuseText(*text); !why.empty()) return why + " (column \"" + column.name + "\")";
        if (column.type != ColumnType::Text) return {};
        const size_t limit = size_t(column.size > 0 ? column.size : kDefaultTextSize);
        // Bytes bound the characters from above: most texts need no count.
        if (text->size() > limit && characterCount(*text) > limit)
            return "text too long for column \"" + column.name + "\" (at most " + std::to_string(limit) +
                   " characters)";
        return {};
    }
    if (auto i = std::get_if<int64_t>(&value)) {
        // Int columns are read back into 32-bit members.
        if (column.type == ColumnType::Int &&
            (*i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()))
            return "integer out of range for column \"" + column.name + "\"";
    }
    return {};
}

}  // namespace brivanta::db
