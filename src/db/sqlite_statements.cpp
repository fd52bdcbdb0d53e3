#include "db/kept_statements.hpp"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <stdexcept>
#include <unordered_map>

namespace brivanta::db {

namespace sq = sqlite_api;  // SOCI declares SQLite's C interface in this namespace

namespace {

// Statement texts differ by the length of their IN lists: the cache is bounded, and very long
// texts (large lists) are prepared for one use only.
constexpr size_t kMaxKept = 256;
constexpr size_t kMaxKeptText = 4096;

[[noreturn]] void fail(sq::sqlite3* db, const char* stage) {
    throw std::runtime_error(std::string("sqlite3 ") + stage + ": " + sq::sqlite3_errmsg(db));
}

// Leaves a statement ready for its next use, also when reading it threw: a statement left
// mid-way would hold its read snapshot open.
struct Rewind {
    sq::sqlite3_stmt* st;
    bool finalize;
    ~Rewind() {
        if (finalize) {
            sq::sqlite3_finalize(st);
            return;
        }
        sq::sqlite3_reset(st);
        sq::sqlite3_clear_bindings(st);
    }
};

Value columnValue(sq::sqlite3_stmt* st, int i) {
    switch (sq::sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return int64_t(sq::sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return sq::sqlite3_column_double(st, i);
        case SQLITE_NULL: return Null{};
        default: {
            const auto* text = static_cast<const char*>(sq::sqlite3_column_blob(st, i));
            return std::string(text ? text : "", size_t(sq::sqlite3_column_bytes(st, i)));
        }
    }
}

// SOCI's back ends carry no exported type information, which the undefined-behaviour
// sanitizer's downcast check would need; the back end is known from the session's engine.
__attribute__((no_sanitize("vptr"))) auto nativeHandle(soci::session& session) {
    return static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
}

class SqliteStatements final : public KeptStatements {
public:
    explicit SqliteStatements(soci::session& session)
        : db(nativeHandle(session)) {}
    ~SqliteStatements() override { forget(); }
    void run(const std::string& sql, const std::vector<Value>& values, QueryResult* rows, long long& affected) override;

private:
    sq::sqlite3* db = nullptr;
    std::unordered_map<std::string, sq::sqlite3_stmt*> kept;

    void forget() {
        for (auto& [sql, st] : kept) sq::sqlite3_finalize(st);
        kept.clear();
    }

    // The prepared statement for sql, and whether it is kept; null for a text without one.
    std::pair<sq::sqlite3_stmt*, bool> prepared(const std::string& sql) {
        if (auto it = kept.find(sql); it != kept.end()) return {it->second, true};
        const bool keep = sql.size() <= kMaxKeptText;
        sq::sqlite3_stmt* st = nullptr;
        if (sq::sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()) + 1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &st,
                                   nullptr) != SQLITE_OK)
            fail(db, "prepare");
        if (st && keep) {
            if (kept.size() >= kMaxKept) forget();
            kept.emplace(sql, st);
        }
        return {st, keep};
    }

    // Texts are bound without a copy; times are written into `texts`, which must outlive the
    // statement's run and hold room for every value.
    void bind(sq::sqlite3_stmt* st, const std::vector<Value>& values, std::vector<std::string>& texts) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int at = int(i) + 1;
            const Value& v = values[i];
            int rc;
            if (auto n = std::get_if<int64_t>(&v)) rc = sq::sqlite3_bind_int64(st, at, *n);
            else if (auto d = std::get_if<double>(&v)) rc = sq::sqlite3_bind_double(st, at, *d);
            else if (std::holds_alternative<Null>(v)) rc = sq::sqlite3_bind_null(st, at);
            else if (auto s = std::get_if<std::string>(&v))
                rc = sq::sqlite3_bind_text(st, at, s->data(), int(s->size()), SQLITE_STATIC);
            else {
                const std::string& text = texts.emplace_back(formatStored(std::get<Time>(v)));
                rc = sq::sqlite3_bind_text(st, at, text.data(), int(text.size()), SQLITE_STATIC);
            }
            if (rc != SQLITE_OK) fail(db, "bind");
        }
    }
};

void SqliteStatements::run(const std::string& sql, const std::vector<Value>& values, QueryResult* rows,
                           long long& affected) {
    auto [st, keep] = prepared(sql);
    if (!st) {  // blanks or a comment: nothing to run
        affected = 0;
        return;
    }
    std::vector<std::string> texts;
    texts.reserve(values.size());
    Rewind rewind{st, !keep};
    bind(st, values, texts);
    int rc;
    while ((rc = sq::sqlite3_step(st)) == SQLITE_ROW) {
        if (!rows) continue;
        const int n = sq::sqlite3_column_count(st);
        if (rows->columns.empty())
            for (int i = 0; i < n; ++i) rows->columns.emplace_back(sq::sqlite3_column_name(st, i));
        Row& row = rows->rows.emplace_back();
        row.reserve(size_t(n));
        for (int i = 0; i < n; ++i) row.push_back(columnValue(st, i));
    }
    if (rc != SQLITE_DONE) fail(db, "step");
    affected = rows ? (long long)rows->rows.size() : (long long)sq::sqlite3_changes(db);
}

}  // namespace

std::unique_ptr<KeptStatements> sqliteStatements(soci::session& session) {
    return std::make_unique<SqliteStatements>(session);
}

}  // namespace brivanta::db
