#pragma once
// Names that must be unique among the records of one kind, by the add rule.
#include <algorithm>
#include <string>

#include "db/query.hpp"
#include "db/record.hpp"

namespace brivanta::encyclopedia {

// Whether a live record of R is named exactly `name`. Compared here as well as in the database:
// MariaDB's collation takes "Rose" and "rose" for one name.
template <class R> Result<bool> nameTaken(db::Executor& ex, const std::string& name) {
    auto rows = db::Query<R>(ex).where("name = ?", name).find();
    if (!rows) return rows.error();
    return std::any_of(rows->begin(), rows->end(), [&](const R& r) { return r.Name == name; });
}

// The lock that makes a name check and the insert after it one step, across processes.
std::string nameLock(const std::string& kind, const std::string& name);

// `text` without surrounding white space (ASCII white space and the ideographic space).
std::string trimmed(const std::string& text);

}  // namespace brivanta::encyclopedia
