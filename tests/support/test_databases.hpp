#pragma once
// Fresh databases for data-layer tests on every engine the test script provides:
// SQLite always, PostgreSQL and MySQL when their BRIVANTA_TEST_* variables are set.
#include <memory>
#include <string>

#include "db/database.hpp"

namespace brivanta::test {

class TestDatabase {
public:
    // engine: "sqlite", "pgsql" or "mysql". available() is false when the engine is not provided.
    explicit TestDatabase(const std::string& engine, const std::string& logMode = "silent");
    ~TestDatabase();

    bool available() const { return db_ != nullptr; }
    db::Database& db() { return *db_; }
    std::shared_ptr<db::Database> handle() { return db_; }
    const db::DatabaseOptions& options() const { return options_; }
    // YAML of the database sections for a server config using this database.
    std::string configYaml() const;
    // Opens another handle on the same database (for killing sessions, say).
    Result<std::shared_ptr<db::Database>> openAnother() const;
    // Creates every table the server declares, as start-up does (without its seed rows).
    Status createServerTables();

private:
    std::string engine_, name_, dir_;
    db::DatabaseOptions options_;
    std::shared_ptr<db::Database> admin_, db_;
};

}  // namespace brivanta::test
