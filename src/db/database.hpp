#pragma once
// The process's database: a pool of sessions on one of three engines.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "db/executor.hpp"

namespace brivanta::db {

struct DatabaseOptions {
    Engine engine = Engine::Sqlite;
    // SQLite: the file path. PostgreSQL: "host=... user=... password=... dbname=... port=... extra".
    // MySQL: "user:password@tcp(host:port)/dbname?params".
    std::string connection;
    int64_t maxIdleConns = 0;  // <= 0: no idle session kept
    int64_t maxOpenConns = 0;  // <= 0: no limit
    // How long a caller waits for a session when maxOpenConns are all in use; then its statement
    // fails, as it would on a database that is down.
    std::chrono::milliseconds poolWait{5000};
    std::string logMode = "info";
    bool logStructured = false;
    std::string mysqlTableEngine = "InnoDB";
};

class Database : public Executor {
public:
    static Result<std::shared_ptr<Database>> open(const DatabaseOptions& options);
    // The stand-in when the configuration names no database: every statement fails with
    // "database is not configured", so routes answer their failure message as they would on a
    // database that is down.
    static std::shared_ptr<Database> unconfigured();
    bool configured() const;
    ~Database() override;

    Engine engine() const override;
    Result<int64_t> exec(const std::string& sql, const Args& args,
                         const std::source_location& where = std::source_location::current()) override;
    Result<QueryResult> query(const std::string& sql, const Args& args,
                              const std::source_location& where = std::source_location::current()) override;

    // Runs fn in one transaction on one session: committed when fn succeeds, rolled back when
    // it fails. On SQLite every transaction is a writer: it queues in-process, then takes the
    // write lock at BEGIN.
    Status transaction(const std::function<Status(Executor&)>& fn);

    const DatabaseOptions& options() const;
    Status close();

    // The pool now, and the statements that failed since start, for the metrics page.
    struct PoolStats {
        int64_t inUse = 0, idle = 0, waiting = 0;
        uint64_t statementErrors = 0;
        uint64_t waitsTimedOut = 0;  // callers that gave up waiting for a session
    };
    PoolStats poolStats() const;

    struct Impl;

private:
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::db
