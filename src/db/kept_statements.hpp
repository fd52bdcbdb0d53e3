#pragma once
// Statements prepared once per pooled connection and kept for its life, keyed by their text:
// the hot reads and writes then skip the engine's parser and planner, and rows are read
// straight into values. SQLite and PostgreSQL each have their own, on the engine's C interface
// under the SOCI session; MySQL statements go through SOCI.
#include <memory>
#include <string>
#include <vector>

#include "db/executor.hpp"

namespace soci { class session; }

namespace brivanta::db {

class KeptStatements {
public:
    virtual ~KeptStatements() = default;
    // Runs one statement with its values bound in order to its marks (? on SQLite;
    // $1, $2, ... on PostgreSQL); throws std::runtime_error with the engine's message when it
    // fails.
    virtual void run(const std::string& sql, const std::vector<Value>& values, QueryResult* rows,
                     long long& affected) = 0;
};

// For an open session of that engine, which must outlive the result.
std::unique_ptr<KeptStatements> sqliteStatements(soci::session& session);
std::unique_ptr<KeptStatements> postgresStatements(soci::session& session);

}  // namespace brivanta::db
