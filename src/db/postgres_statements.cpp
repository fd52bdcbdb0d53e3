#include <charconv>
#include <fmt/format.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <stdexcept>
#include <unordered_map>

#include "db/kept_statements.hpp"
#include "db/number_text.hpp"

namespace brivanta::db {

namespace {

// Statement texts differ by the length of their IN lists: each connection keeps a bounded
// number, and very long texts (large lists) run unnamed.
constexpr size_t kMaxKept = 256;
constexpr size_t kMaxKeptText = 4096;

// Type ids of the built-in types read as numbers (pg_type.oid).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

struct Answer {
    PGresult* result;
    ~Answer() { PQclear(result); }
};

// The statement's result, or the server's message as the error.
Answer checked(PGconn* conn, PGresult* result) {
    Answer answer{result};
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    return answer;
}

Value cellValue(const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return Null{};
    const char* text = PQgetvalue(r, row, col);
    const int size = PQgetlength(r, row, col);
    switch (PQftype(r, col)) {
        case kInt2:
        case kInt4:
        case kInt8: {
            int64_t n = 0;
            std::from_chars(text, text + size, n);
            return n;
        }
        case kFloat4:
        case kFloat8: return parseDouble(std::string_view(text, size_t(size)));
        default: return std::string(text, size_t(size));
    }
}

// SOCI's back ends carry no exported type information, which the undefined-behaviour
// sanitizer's downcast check would need; the back end is known from the session's engine.
__attribute__((no_sanitize("vptr"))) auto nativeHandle(soci::session& session) {
    return static_cast<soci::postgresql_session_backend*>(session.get_backend())->conn_;
}

class PostgresStatements final : public KeptStatements {
public:
    explicit PostgresStatements(soci::session& session)
        : conn_(nativeHandle(session)) {}

    void run(const std::string& sql, const std::vector<Value>& values, QueryResult* rows,
             long long& affected) override {
        // Values as text; the server infers their types from the statement, as for SOCI's.
        std::vector<std::string> texts(values.size());
        std::vector<const char*> params(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (std::holds_alternative<Null>(values[i])) continue;
            if (auto d = std::get_if<double>(&values[i])) texts[i] = fmt::format("{}", *d);
            else fromValue(values[i], texts[i]);
            params[i] = texts[i].c_str();
        }
        Answer answer = execute(sql, params);
        if (!rows) {
            const char* count = PQcmdTuples(answer.result);
            affected = 0;
            std::from_chars(count, count + std::char_traits<char>::length(count), affected);
            return;
        }
        read(answer.result, *rows);
        affected = (long long)rows->rows.size();
    }

private:
    PGconn* conn_;
    std::unordered_map<std::string, std::string> names_;  // statement text -> prepared name
    uint64_t prepared_ = 0;

    // Statements without values (BEGIN, COMMIT, settings) and very long ones run unnamed: parse,
    // bind and execute in one round trip. The rest are prepared on first use.
    Answer execute(const std::string& sql, const std::vector<const char*>& params) {
        const int n = int(params.size());
        if (params.empty() || sql.size() > kMaxKeptText)
            return checked(conn_, PQexecParams(conn_, sql.c_str(), n, nullptr, params.data(), nullptr, nullptr, 0));
        auto it = names_.find(sql);
        if (it == names_.end()) {
            if (names_.size() >= kMaxKept) forgetAll();
            std::string name = "brivanta_" + std::to_string(++prepared_);
            checked(conn_, PQprepare(conn_, name.c_str(), sql.c_str(), n, nullptr));
            it = names_.emplace(sql, std::move(name)).first;
        }
        return checked(conn_, PQexecPrepared(conn_, it->second.c_str(), n, params.data(), nullptr, nullptr, 0));
    }

    void forgetAll() {
        names_.clear();
        checked(conn_, PQexec(conn_, "DEALLOCATE ALL"));
    }

    static void read(const PGresult* r, QueryResult& rows) {
        const int n = PQntuples(r), fields = PQnfields(r);
        if (n > 0)
            for (int c = 0; c < fields; ++c) rows.columns.emplace_back(PQfname(r, c));
        rows.rows.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            Row& row = rows.rows.emplace_back();
            row.reserve(size_t(fields));
            for (int c = 0; c < fields; ++c) row.push_back(cellValue(r, i, c));
        }
    }
};

}  // namespace

std::unique_ptr<KeptStatements> postgresStatements(soci::session& session) {
    return std::make_unique<PostgresStatements>(session);
}

}  // namespace brivanta::db
