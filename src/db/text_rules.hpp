#pragma once
// Values the data layer refuses before any engine sees them, so that a request has one outcome
// whatever the engine: PostgreSQL refuses invalid UTF-8 and NUL bytes where MariaDB and SQLite
// store them mangled, cut or as they are; SQLite keeps text of any length where the others
// refuse text over the column's size.
#include <string>
#include <string_view>

#include "db/schema.hpp"

namespace brivanta::db {

// Size of a text column declared without one (VARCHAR(191) on PostgreSQL and MySQL).
inline constexpr int kDefaultTextSize = 191;

// The declared size in characters of the text column of T (kDefaultTextSize when declared
// without one): the longest text a filter on that column can find.
unsigned textSize(const TableInfo& table, std::string_view column);
template <class T> unsigned textSize(std::string_view column) { return textSize(T::schema().table(), column); }

// Why the text cannot be stored anywhere (invalid UTF-8, a NUL byte), or empty.
std::string refuseText(std::string_view text);
// Why the value does not fit its column (text over the declared size in characters, an
// integer outside the column's range), or empty. Never quotes the value: it may be a secret.
std::string refuseColumnValue(const ColumnInfo& column, const Value& value);

}  // namespace brivanta::db
