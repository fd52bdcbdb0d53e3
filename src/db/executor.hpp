#pragma once
// Where statements run: the database (a pooled session per statement) or a transaction.
// SQL uses '?' placeholders; a list bound to one expands to "(?, ?, ...)".
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/value.hpp"

namespace brivanta::db {

enum class Engine { Sqlite, Postgres, Mysql };

struct Arg {
    Param value;
    bool secret = false;  // masked wherever the statement is shown
    Arg(Param p, bool s = false) : value(std::move(p)), secret(s) {}
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, Arg> && !std::is_same_v<std::decay_t<T>, Param>)
    Arg(const T& v) : value(toParam(v)) {}
};
using Args = std::vector<Arg>;
using Row = std::vector<Value>;

struct QueryResult {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

inline const char* kRecordNotFound = "record not found";
// The failure of a lookup that matched nothing.
inline Error recordNotFound() { return Error{kRecordNotFound, ErrorKind::NotFound}; }

class Executor {
public:
    virtual ~Executor() = default;
    virtual Engine engine() const = 0;
    // Statements that change rows; the result is the number of affected rows.
    virtual Result<int64_t> exec(const std::string& sql, const Args& args,
                                 const std::source_location& where = std::source_location::current()) = 0;
    virtual Result<QueryResult> query(const std::string& sql, const Args& args,
                                      const std::source_location& where = std::source_location::current()) = 0;
    virtual bool inTransaction() const { return false; }
};

}  // namespace brivanta::db
