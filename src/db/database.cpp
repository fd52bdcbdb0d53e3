#include "db/database.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <soci/mysql/soci-mysql.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "core/logger.hpp"
#include "db/kept_statements.hpp"
#include "db/recent_totals.hpp"
#include "db/sql_log.hpp"
#include "db/statement_observer.hpp"
#include "db/statement_text.hpp"
#include "db/write_groups.hpp"

namespace brivanta::db {

namespace {

using Clock = std::chrono::steady_clock;

// A pooled connection. On SQLite and PostgreSQL its statements are prepared once and kept
// (declared after the session: they are finalised before it closes).
struct Session {
    soci::session sql;
    std::unique_ptr<KeptStatements> kept;
    Session(const soci::backend_factory& factory, const std::string& connection) : sql(factory, connection) {}
};
using SessionPtr = std::unique_ptr<Session>;

// "user:password@tcp(host:port)/dbname?charset=utf8mb4&..." into SOCI's key=value form.
std::string mysqlConnection(const std::string& dsn) {
    auto at = dsn.rfind("@tcp(");
    std::string cred = at == std::string::npos ? "" : dsn.substr(0, at);
    std::string rest = at == std::string::npos ? dsn : dsn.substr(at + 5);
    auto close = rest.find(')');
    std::string hostPort = rest.substr(0, close);
    std::string tail = close == std::string::npos ? "" : rest.substr(close + 1);
    if (!tail.empty() && tail[0] == '/') tail.erase(0, 1);
    auto q = tail.find('?');
    std::string dbName = tail.substr(0, q);
    std::string params = q == std::string::npos ? "" : tail.substr(q + 1);
    auto colon = cred.find(':');
    std::string user = cred.substr(0, colon);
    std::string password = colon == std::string::npos ? "" : cred.substr(colon + 1);
    auto hp = hostPort.rfind(':');
    std::string host = hostPort.substr(0, hp);
    std::string port = hp == std::string::npos ? "3306" : hostPort.substr(hp + 1);
    std::string charset = "utf8mb4";
    for (size_t pos = 0; pos < params.size();) {
        auto amp = params.find('&', pos);
        std::string kv = params.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (kv.rfind("charset=", 0) == 0) charset = kv.substr(8);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    auto quoted = [](const std::string& v) {
        std::string out = "'";
        for (char c : v) out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return out + "'";
    };
    return "host=" + quoted(host) + " port=" + port + " user=" + quoted(user) + " password=" + quoted(password) +
           " db=" + quoted(dbName) + " charset=" + charset;
}

// A pooled connection is used by one thread at a time, so SQLite's own per-connection mutexes
// and its global allocation counter (a lock taken on every allocation) only cost time. This
// must come before SQLite's first use in the process; later calls change nothing.
void configureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

Value readColumn(const soci::row& r, std::size_t i) {
    if (r.get_indicator(i) == soci::i_null) return Null{};
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_double: return r.get<double>(i);
        case soci::dt_integer: return int64_t(r.get<int>(i));
        case soci::dt_long_long: return int64_t(r.get<long long>(i));
        case soci::dt_unsigned_long_long: return int64_t(r.get<unsigned long long>(i));
        case soci::dt_date: {
            std::tm tm = r.get<std::tm>(i);
            return time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::from_time_t(timegm(&tm)));
        }
        default: return r.get<std::string>(i);
    }
}

// Values bound to one statement; they must outlive it.
struct Bindings {
    std::deque<long long> ints;
    std::deque<double> doubles;
    std::deque<std::string> texts;
    std::deque<soci::indicator> indicators;

    void bind(soci::statement& st, const std::vector<Value>& values) {
        for (const auto& v : values) {
            if (auto i = std::get_if<int64_t>(&v)) {
                ints.push_back(*i);
                st.exchange(soci::use(ints.back()));
            } else if (auto d = std::get_if<double>(&v)) {
                doubles.push_back(*d);
                st.exchange(soci::use(doubles.back()));
            } else if (std::holds_alternative<Null>(v)) {
                texts.emplace_back();
                indicators.push_back(soci::i_null);
                st.exchange(soci::use(texts.back(), indicators.back()));
            } else {
                texts.emplace_back();
                fromValue(v, texts.back());
                st.exchange(soci::use(texts.back()));
            }
        }
    }
};

}  // namespace

struct Database::Impl {
    DatabaseOptions options;
    SqlLog sqlLog;
    const soci::backend_factory* factory = nullptr;
    std::string sociConnection;

    std::mutex mutex;
    std::condition_variable available;
    // SQLite admits one writer at a time and lets the others poll with sleeps of up to 100 ms,
    // which under load starves some transactions for seconds: this process's transactions
    // (all of them writers there) queue here instead, and run in groups (see runGroup).
    WriteGroups sqliteWrites;
    // SQLite: the transactions' own connection, outside the pool and used by one group at a
    // time. Its page cache stays valid from one group to the next; a pooled connection would
    // find the file changed by another connection and read every page again.
    SessionPtr writer;
    std::vector<SessionPtr> idle;
    int64_t open = 0;
    int64_t waiting = 0;  // callers waiting for a session
    std::atomic<uint64_t> statementErrors{0};
    std::atomic<uint64_t> waitsTimedOut{0};
    bool closed = false;
    bool configured = true;

    Impl(DatabaseOptions o) : options(std::move(o)), sqlLog(options.logMode, options.logStructured) {}

    void setUp(Session& session) {
        soci::session& s = session.sql;
        if (options.engine == Engine::Sqlite) {
            s << "PRAGMA busy_timeout = 10000";
            s << "PRAGMA journal_mode = WAL";
            s << "PRAGMA synchronous = NORMAL";
            // ANALYZE reads about this many rows of each index, not all of them: statistics of a
            // million-row table then take milliseconds and still rank its indexes.
            s << "PRAGMA analysis_limit = 1000";
            session.kept = sqliteStatements(s);
        } else if (options.engine == Engine::Mysql) {
            s << "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',ANSI_QUOTES')";
        } else {
            s << "SET client_min_messages = warning";
            session.kept = postgresStatements(s);
        }
    }

    Result<SessionPtr> connect() {
        try {
            auto s = std::make_unique<Session>(*factory, sociConnection);
            setUp(*s);
            return s;
        } catch (const std::exception& e) {
            return internalError(e.what());
        }
    }

    Result<SessionPtr> lease() {
        if (!configured) return internalError("database is not configured");
        {
            std::unique_lock lock(mutex);
            auto ready = [&] {
                return closed || !idle.empty() || options.maxOpenConns <= 0 || open < options.maxOpenConns;
            };
            if (!ready()) {
                ++waiting;
                const bool got = available.wait_for(lock, options.poolWait, ready);
                --waiting;
                if (!got) {
                    waitsTimedOut.fetch_add(1, std::memory_order_relaxed);
                    lock.unlock();
                    log::warn("no database connection came free in time",
                              {log::field("wait", options.poolWait), log::field("max-open-conns", options.maxOpenConns)});
                    return internalError("timed out waiting for a database connection");
                }
            }
            if (closed) return internalError("sql: database is closed");
            if (!idle.empty()) {
                SessionPtr s = std::move(idle.back());
                idle.pop_back();
                return s;
            }
            ++open;
        }
        auto s = connect();
        if (!s) {
            std::lock_guard lock(mutex);
            --open;
            available.notify_one();
        }
        return s;
    }

    void release(SessionPtr s) {
        std::lock_guard lock(mutex);
        if (s && !closed && int64_t(idle.size()) < options.maxIdleConns) {
            idle.push_back(std::move(s));
        } else {
            s.reset();
            --open;
        }
        available.notify_one();
    }

    // One statement on one session. Throws the driver's error.
    static void run(Session& session, const BoundStatement& b, QueryResult* rows, long long& affected) {
        if (session.kept) return session.kept->run(b.sql, b.values, rows, affected);
        soci::session& s = session.sql;
        Bindings bindings;
        soci::statement st(s);
        soci::row row;
        if (rows) st.exchange(soci::into(row));
        bindings.bind(st, b.values);
        st.alloc();
        // A one-time query: PostgreSQL then runs it in one round trip (parse, bind and execute
        // together) instead of a named prepare, an execute and a DEALLOCATE.
        st.prepare(b.sql, soci::details::st_one_time_query);
        st.define_and_bind();
        bool got = st.execute(true);
        if (rows) {
            for (; got; got = st.fetch()) {
                if (rows->columns.empty())
                    for (std::size_t i = 0; i < row.size(); ++i) rows->columns.push_back(row.get_properties(i).get_name());
                Row out;
                out.reserve(row.size());
                for (std::size_t i = 0; i < row.size(); ++i) out.push_back(readColumn(row, i));
                rows->rows.push_back(std::move(out));
            }
            affected = (long long)rows->rows.size();
        } else {
            affected = st.get_affected_rows();
        }
    }

    // Runs on the given session; outside a transaction a broken connection is reopened and the
    // statement tried once more (after a database restart every pooled session is dead).
    Status execute(Session& s, bool inTransaction, const std::string& sql, const Args& args,
                   const std::source_location& where, QueryResult* rows, long long& affected) {
        const BoundStatement b =
            bindStatement(sql, args, false, marksFor(options.engine));
        const auto started = Clock::now();
        std::string error = b.refused;
        for (int attempt = 0; b.refused.empty(); ++attempt) {
            try {
                if (rows) *rows = QueryResult{};
                run(s, b, rows, affected);
                error.clear();
                break;
            } catch (const std::exception& e) {
                error = maskSecrets(e.what(), b.secrets);
                if (attempt > 0 || inTransaction || s.sql.is_connected()) break;
                try {
                    s.kept.reset();
                    s.sql.reconnect();
                    setUp(s);
                } catch (const std::exception&) {
                    break;
                }
            }
        }
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        const auto elapsed = Clock::now() - started;
        // A refused statement is shown without its values: they are what was wrong with it.
        if (sqlLog.prints(elapsed, !error.empty()))
            sqlLog.record(where, elapsed, error.empty() ? affected : -1,
                          b.refused.empty() ? bindStatement(sql, args).shown : b.sql, error);
        if (auto observer = statementObserver(); observer && error.empty())
            observer(options.engine, sql, bindStatement(sql, args).shown, where.file_name());
        // Driver texts (the statement, bound values) are for the log, never for the caller.
        if (!error.empty()) {
            statementErrors.fetch_add(1, std::memory_order_relaxed);
            return internalError(error);
        }
        return {};
    }

    // Called by runGroup only.
    Result<Session*> writerSession() {
        if (!configured) return internalError("database is not configured");
        {
            std::lock_guard lock(mutex);
            if (closed) return internalError("sql: database is closed");
        }
        if (!writer) {
            auto s = connect();
            if (!s) return s.error();
            writer = std::move(s).value();
        }
        return writer.get();
    }

    // PostgreSQL and MySQL: fn between BEGIN and COMMIT (or ROLLBACK when it fails or throws)
    // on one session.
    Status runTransaction(Session& s, const std::function<Status(Executor&)>& fn);
    void runGroup(const std::vector<WriteGroups::Entry*>& group);
};

namespace {

class Transaction : public Executor {
public:
    Transaction(Database::Impl& impl, Session& s) : impl_(impl), s_(s) {}
    Engine engine() const override { return impl_.options.engine; }
    bool inTransaction() const override { return true; }
    Result<int64_t> exec(const std::string& sql, const Args& args, const std::source_location& where) override {
        long long affected = 0;
        if (auto st = impl_.execute(s_, true, sql, args, where, nullptr, affected); !st) return st.error();
        return int64_t(affected);
    }
    Result<QueryResult> query(const std::string& sql, const Args& args, const std::source_location& where) override {
        QueryResult out;
        long long affected = 0;
        if (auto st = impl_.execute(s_, true, sql, args, where, &out, affected); !st) return st.error();
        return out;
    }

private:
    Database::Impl& impl_;
    Session& s_;
};

}  // namespace

Status Database::Impl::runTransaction(Session& s, const std::function<Status(Executor&)>& fn) {
    const char* begin = options.engine == Engine::Mysql ? "START TRANSACTION" : "BEGIN";
    long long ignored = 0;
    auto plain = [&](const char* sql, bool inTransaction) {
        return execute(s, inTransaction, sql, {}, std::source_location::current(), nullptr, ignored);
    };
    // BEGIN runs outside the transaction's rules: a dead session is reopened here.
    if (auto st = plain(begin, false); !st) return st;
    Transaction tx(*this, s);
    Status result;
    try {
        result = fn(tx);
    } catch (...) {
        (void)plain("ROLLBACK", true);
        throw;
    }
    if (result) {
        result = plain("COMMIT", true);
        if (!result) (void)plain("ROLLBACK", true);
    } else {
        (void)plain("ROLLBACK", true);
    }
    return result;
}

// SQLite: a group of transactions runs as one database transaction, each under a savepoint of
// its own, committed once. Each keeps its own outcome (a failed or throwing one is rolled back
// to its savepoint alone); the single commit saves a file lock, a WAL commit and a thread
// hand-over per transaction, and pages that several of them change are written once.
void Database::Impl::runGroup(const std::vector<WriteGroups::Entry*>& group) {
    auto failAll = [&](const Status& st) {
        for (auto* w : group)
            if (w->result) w->result = st;
    };
    auto writerOrError = writerSession();
    if (!writerOrError) return failAll(writerOrError.error());
    Session& s = **writerOrError;
    long long ignored = 0;
    auto plain = [&](const char* sql, bool inTransaction) {
        return execute(s, inTransaction, sql, {}, std::source_location::current(), nullptr, ignored);
    };
    if (auto st = plain("BEGIN IMMEDIATE", false); !st) return failAll(st);
    Transaction tx(*this, s);
    for (auto* w : group) {
        if (auto st = plain("SAVEPOINT brivanta_tx", true); !st) {
            w->result = st;
            continue;
        }
        try {
            w->result = (*w->work)(tx);
        } catch (...) {
            w->fault = std::current_exception();
        }
        if (w->result && !w->fault) w->result = plain("RELEASE brivanta_tx", true);
        else (void)plain("ROLLBACK TO brivanta_tx", true), (void)plain("RELEASE brivanta_tx", true);
    }
    if (auto st = plain("COMMIT", true); !st) {
        (void)plain("ROLLBACK", true);
        failAll(st);
    }
}

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::~Database() { (void)close(); }

Result<std::shared_ptr<Database>> Database::open(const DatabaseOptions& options) {
    totals::forget();
    auto impl = std::make_unique<Impl>(options);
    switch (options.engine) {
        case Engine::Sqlite:
            configureSqlite();
            impl->factory = soci::factory_sqlite3();
            impl->sociConnection = "db=\"" + options.connection + "\" timeout=10";
            break;
        case Engine::Postgres:
            impl->factory = soci::factory_postgresql();
            impl->sociConnection = options.connection;
            break;
        case Engine::Mysql:
            impl->factory = soci::factory_mysql();
            impl->sociConnection = mysqlConnection(options.connection);
            break;
    }
    // Open one session now so that a wrong address or password stops start-up.
    auto first = impl->lease();
    if (!first) return first.error();
    impl->release(std::move(first).value());
    return std::shared_ptr<Database>(new Database(std::move(impl)));
}

std::shared_ptr<Database> Database::unconfigured() {
    DatabaseOptions options;
    options.logMode = "silent";
    auto impl = std::make_unique<Impl>(std::move(options));
    impl->configured = false;
    return std::shared_ptr<Database>(new Database(std::move(impl)));
}

bool Database::configured() const { return impl_->configured; }

Engine Database::engine() const { return impl_->options.engine; }
const DatabaseOptions& Database::options() const { return impl_->options; }

Result<int64_t> Database::exec(const std::string& sql, const Args& args, const std::source_location& where) {
    auto s = impl_->lease();
    if (!s) return s.error();
    long long affected = 0;
    auto st = impl_->execute(**s, false, sql, args, where, nullptr, affected);
    impl_->release(std::move(s).value());
    if (!st) return st.error();
    return int64_t(affected);
}

Result<QueryResult> Database::query(const std::string& sql, const Args& args, const std::source_location& where) {
    auto s = impl_->lease();
    if (!s) return s.error();
    QueryResult out;
    long long affected = 0;
    auto st = impl_->execute(**s, false, sql, args, where, &out, affected);
    impl_->release(std::move(s).value());
    if (!st) return st.error();
    return out;
}

Status Database::transaction(const std::function<Status(Executor&)>& fn) {
    if (impl_->options.engine == Engine::Sqlite)
        return impl_->sqliteWrites.run(fn, [this](const auto& group) { impl_->runGroup(group); });
    auto leased = impl_->lease();
    if (!leased) return leased.error();
    struct Release {
        Impl& impl;
        SessionPtr s;
        ~Release() { impl.release(std::move(s)); }
    } held{*impl_, std::move(leased).value()};
    return impl_->runTransaction(*held.s, fn);
}

Database::PoolStats Database::poolStats() const {
    std::lock_guard lock(impl_->mutex);
    const auto idle = int64_t(impl_->idle.size());
    return {impl_->open - idle, idle, impl_->waiting, impl_->statementErrors.load(std::memory_order_relaxed),
            impl_->waitsTimedOut.load(std::memory_order_relaxed)};
}

Status Database::close() {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
    impl_->open -= int64_t(impl_->idle.size());
    impl_->idle.clear();
    impl_->available.notify_all();
    return {};
}

}  // namespace brivanta::db
