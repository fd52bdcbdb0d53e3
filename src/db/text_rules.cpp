/*
 * Decides whether a value may be stored, answering with a reason or an empty string. The text
 * check walks UTF-8 sequences; the column check runs it first, then applies the column's own
 * limits.
 */
#include "db/text_rules.hpp"

#include <limits>

#include "core/utf8.hpp"

namespace brivanta::db {

unsigned textSize(const TableInfo& table, std::string_view column) {
    for (const auto& c : table.columns)
        if (c.name == column && c.size > 0) return unsigned(c.size);
    // Also the answer for a column name the table does not have.
    return kDefaultTextSize;
}

std::string refuseText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\0') return "text holds a NUL byte";
        size_t n = utf8SequenceLength(text, i);
        // A length of 0 marks a malformed sequence; stopping here also matters because i would no
        // longer advance.
        if (!n) return "text is not valid UTF-8";
        i += n;
    }
    return {};
}

std::string refuseColumnValue(const ColumnInfo& column, const Value& value) {
    if (auto text = std::get_if<std::string>(&value)) {
        // Checked before the column type, so bad text is refused for non-text columns too; the
        // size limit applies to Text columns alone.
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
    // Null, doubles and times pass unchecked.
    return {};
}

}  // namespace brivanta::db
