/*
 * Creates a database under a unique name, opens it and removes it again on destruction. SQLite
 * gets a file in a temporary directory; for the other engines an administrative connection issues
 * CREATE DATABASE and is kept for the DROP. Connection details come from environment variables,
 * and a missing host leaves the object without a database instead of failing. The same details are
 * also written as YAML, so that a server process can open the database the test is using.
 */
#include "support/test_databases.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/database_setup.hpp"
#include "db/migrate.hpp"

namespace brivanta::test {

namespace {

// Unset and empty variables look the same to callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The process id separates test programs running side by side and the counter separates databases
// within one: process 4312 gets brivanta_t4312_0, then brivanta_t4312_1. The name goes unquoted
// into SQL, so keep it to lower-case letters, digits and underscores.
std::string uniqueName() {
    static std::atomic<int> counter{0};
    return "brivanta_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

struct Server {
    std::string host, port, user, password, db;
};

Server serverFor(const std::string& engine) {
    // Any engine other than "pgsql" is taken as MySQL, here and in optionsFor; SQLite must be
    // handled before.
    std::string p = engine == "pgsql" ? "BRIVANTA_TEST_PG_" : "BRIVANTA_TEST_MYSQL_";
    return {env((p + "HOST").c_str()), env((p + "PORT").c_str()), env((p + "USER").c_str()),
            env((p + "PASSWORD").c_str()), env((p + "DB").c_str())};
}

db::DatabaseOptions optionsFor(const std::string& engine, const Server& s, const std::string& dbName) {
    db::DatabaseOptions o;
    if (engine == "pgsql") {
        o.engine = db::Engine::Postgres;
        o.connection = "host=" + s.host + " user=" + s.user + " password=" + s.password + " dbname=" + dbName +
                       " port=" + s.port + " sslmode=disable";
    } else {
        o.engine = db::Engine::Mysql;
        o.connection = s.user + ":" + s.password + "@tcp(" + s.host + ":" + s.port + ")/" + dbName + "?charset=utf8mb4";
    }
    o.maxIdleConns = 8;
    o.maxOpenConns = 16;
    return o;
}

}  // namespace

TestDatabase::TestDatabase(const std::string& engine, const std::string& logMode) : engine_(engine) {
    name_ = uniqueName();
    if (engine == "sqlite") {
        char tmpl[] = "/tmp/brivanta-db-XXXXXX";
        dir_ = mkdtemp(tmpl);
        options_.engine = db::Engine::Sqlite;
        options_.connection = dir_ + "/" + name_ + ".db";
        options_.maxIdleConns = 8;
        options_.maxOpenConns = 16;
    } else {
        Server s = serverFor(engine);
        // Leaves db_, admin_ and dir_ empty, so available() is false and the destructor has
        // nothing to undo.
        if (s.host.empty()) return;
        // The new database does not exist yet, so this connects to the one named by the
        // environment.
        auto adminOptions = optionsFor(engine, s, s.db);
        adminOptions.logMode = "silent";
        auto admin = db::Database::open(adminOptions);
        if (!admin) throw std::runtime_error("cannot reach the " + engine + " test server: " + admin.error().message);
        admin_ = std::move(admin).value();
        std::string create = "CREATE DATABASE " + name_;
        if (engine == "mysql") create += " CHARACTER SET utf8mb4";
        if (auto r = admin_->exec(create, {}); !r) throw std::runtime_error(r.error().message);
        options_ = optionsFor(engine, s, name_);
    }
    // Replaces the mode for the test's own handle only; the administrative one stays silent.
    options_.logMode = logMode;
    auto opened = db::Database::open(options_);
    if (!opened) throw std::runtime_error("cannot open the test database: " + opened.error().message);
    db_ = std::move(opened).value();
}

TestDatabase::~TestDatabase() {
    // Closed before the drop, as PostgreSQL refuses to drop a database with open sessions.
    if (db_) (void)db_->close();
    db_.reset();
    if (admin_) {
        std::string drop = "DROP DATABASE IF EXISTS " + name_;
        // Ends sessions that others still hold, such as a handle from openAnother().
        if (engine_ == "pgsql") drop += " WITH (FORCE)";
        (void)admin_->exec(drop, {});
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

// The caller owns the new handle; this object keeps no reference to it and does not close it.
Result<std::shared_ptr<db::Database>> TestDatabase::openAnother() const {
    auto o = options_;
    o.logMode = "silent";
    return db::Database::open(o);
}

std::string TestDatabase::configYaml() const {
    if (engine_ == "sqlite") {
        // The server gets the directory and the bare name as separate keys, while options_ holds
        // them joined as one path ending in ".db".
        return "sqlite:\n  prefix: brivanta_\n  singular: true\n  host: " + dir_ + "\n  db-name: " + name_ +
               "\n  log-mode: silent\n  max-idle-conns: 8\n  max-open-conns: 16\n";
    }
    Server s = serverFor(engine_);
    std::string section = engine_ == "pgsql" ? "pgsql" : "mysql";
    // Repeats the connection parameters of optionsFor, so that the server and the test connect
    // alike; change both together.
    std::string extra = engine_ == "pgsql" ? "sslmode=disable" : "charset=utf8mb4";
    return section + ":\n  prefix: brivanta_\n  singular: true\n  host: " + s.host + "\n  port: \"" + s.port +
           "\"\n  user: " + s.user + "\n  password: \"" + s.password + "\"\n  db-name: " + name_ +
           "\n  config: \"" + extra + "\"\n  log-mode: silent\n  max-idle-conns: 8\n  max-open-conns: 16\n";
}

Status TestDatabase::createServerTables() { return db::migrate(*db_, app::RegisteredTables(), "InnoDB"); }

}  // namespace brivanta::test
