#pragma once
// '?' placeholders and lists turned into what the driver binds, and the statement as the SQL
// log shows it (values filled in, secrets masked).
#include <string>
#include <vector>

#include "db/executor.hpp"

namespace brivanta::db {

struct BoundStatement {
    std::string sql;            // placeholders as :p0, :p1, ...
    std::vector<Value> values;  // one per placeholder
    std::string shown;          // for the log: values in place, secrets as '***'
    std::vector<std::string> secrets;  // texts to mask in error messages
    std::string refused;        // why a bound text may not be sent (see text_rules.hpp), or empty
};

BoundStatement bindStatement(const std::string& sql, const Args& args);
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace brivanta::db
