#pragma once
// Where the ids of one record type are kept: the id columns and join tables that the record
// declarations mark (belongsTo<R>, refersTo<R>(), manyToMany<R>). A new declaration that
// refers to the type is found without any list to update.
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "db/executor.hpp"
#include "db/schema.hpp"

namespace brivanta::db {

struct IdReference {
    std::string table;       // full name of the table holding the id
    std::string column;      // the column holding it
    bool softDelete = false; // id column of a record with soft delete: deleted rows do not count
    // Join tables: the owning record's table and the join column holding the owner's id. A link
    // counts only while its owner exists (and is not soft-deleted).
    std::string ownerTable, ownerKey;
    bool ownerSoftDelete = false;
};

// Every reference to records of `target` in the given tables, in their order.
std::vector<IdReference> referencesTo(const std::vector<TableInfo>& tables, const std::type_info& target);
template <class R> std::vector<IdReference> referencesTo(const std::vector<TableInfo>& tables) {
    return referencesTo(tables, typeid(R));
}

// The statement that referencedIds runs: one SELECT per reference joined with UNION, each
// binding the candidate list once. Empty when there is no reference.
std::string referencedIdsSql(const std::vector<IdReference>& refs);

// Of `ids`, those that some live row still refers to, read with one statement.
Result<std::set<std::string>> referencedIds(Executor& ex, const std::vector<IdReference>& refs,
                                            const std::vector<std::string>& ids);

}  // namespace brivanta::db
