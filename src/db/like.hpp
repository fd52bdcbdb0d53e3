#pragma once
// Filters that find the client's text inside a column, with one outcome on every engine: "%",
// "_" and the escape character in the text match themselves, never as wildcards, and the case
// of the ASCII letters A-Z is ignored while every other character (Chinese, full-width and
// accented letters included) matches only itself.
//   db::Query<Post>(ex).whereContains("title", title)
#include <string>
#include <string_view>

#include "db/executor.hpp"

namespace brivanta::db {

// "column LIKE ? ESCAPE '!'" ('!' rather than the backslash, which MySQL also reads as an escape
// inside string literals). SQLite's LIKE folds exactly the ASCII letters already; PostgreSQL's
// and MySQL's get the column with its ASCII letters lowered (LOWER() and ILIKE would fold other
// letters too, each engine its own way).
std::string containsCondition(Engine engine, std::string_view column);
// "%" + the text with its ASCII letters lowered and %, _ and ! escaped + "%".
std::string containsPattern(std::string_view text);

}  // namespace brivanta::db
