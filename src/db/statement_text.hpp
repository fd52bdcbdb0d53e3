#pragma once
// '?' placeholders and lists turned into what the driver binds, and the statement as the SQL
// log shows it (values filled in, secrets masked).
#include <string>
#include <vector>

#include "db/executor.hpp"

namespace brivanta::db {

// How the driver's statement marks its values: :p0, :p1, ...; $1, $2, ...; or ? each, in order.
// SQLite resolves a named mark by searching the names seen so far, so a statement with a long
// list of named marks takes time in the square of its length to prepare; a bare ? costs nothing.
enum class Marks { Named, Numbered, Positional };

// The marks that the engine's driver is given.
Marks marksFor(Engine engine);

struct BoundStatement {
    std::string sql;            // placeholders as Marks say
    std::vector<Value> values;  // one per placeholder
    std::string shown;          // for the log (when asked): values in place, secrets as '***'
    std::vector<std::string> secrets;  // texts to mask in error messages
    std::string refused;        // why a bound text may not be sent (see text_rules.hpp), or empty
};

// `forLog`: also write `shown`, which only a statement that the SQL log prints needs.
BoundStatement bindStatement(const std::string& sql, const Args& args, bool forLog = true,
                             Marks marks = Marks::Named);
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace brivanta::db
