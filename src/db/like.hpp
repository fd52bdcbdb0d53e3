#pragma once
// Filters that find the client's text inside a column: "%", "_" and the escape character in the
// text match themselves, never as wildcards, on every engine.
//   db::Query<Post>(ex).where(db::containsCondition("title"), db::containsPattern(title))
#include <string>
#include <string_view>

namespace brivanta::db {

// "column LIKE ? ESCAPE '!'": '!' rather than the backslash, which MySQL also reads as an escape
// inside string literals.
std::string containsCondition(std::string_view column);
// "%" + the text with %, _ and ! escaped + "%".
std::string containsPattern(std::string_view text);

}  // namespace brivanta::db
