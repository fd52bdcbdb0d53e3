#pragma once
// Composing statements on declared records. Conditions are written with '?' placeholders:
//   db::Query<MyPlant>(ex).where("user_id = ?", uid).order("created_at desc").preload("CarePlans").find();
#include <set>
#include <unordered_map>
#include <variant>

#include "core/paging.hpp"
#include "core/uniqueid.hpp"
#include "db/like.hpp"
#include "db/record.hpp"
#include "db/recent_totals.hpp"
#include "db/text_rules.hpp"

namespace brivanta::db {

// One column written by an update: a value or an expression such as Expr{"stock - ?", {1}}.
struct Set {
    std::string column;
    std::variant<Param, Expr> value;
    Set(std::string c, Expr e) : column(std::move(c)), value(std::move(e)) {}
    template <class V> Set(std::string c, const V& v) : column(std::move(c)), value(toParam(v)) {}
};

namespace detail {
std::string limitClause(Engine engine, int64_t limit, int64_t offset);
// Column names are quoted: some ("key", "desc") are reserved words. MySQL sessions run with
// ANSI_QUOTES so that one quoting serves all engines.
inline std::string quote(const std::string& name) { return "\"" + name + "\""; }
std::string joinColumns(const TableInfo& t, const std::string& alias);
std::string idText(const Value& v);
void addPreload(PreloadNode& root, std::string_view path, std::string order, int64_t perOwner);
bool isSecretColumn(const TableInfo& t, std::string_view column);
// Why `value` cannot be written to the named column of t (refuseColumnValue), or empty.
std::string refuseWrite(const TableInfo& t, std::string_view column, const Param& value);
// The statement with its values in place: what a kept total is found by.
std::string statementKey(const std::string& sql, const Args& args);
void tableChanged(const std::string& table);
// Whether writing `sets` may change which rows a listing counts: arithmetic on counters
// (like_count + 1) and the time of the change do not.
bool changesRows(const std::vector<Set>& sets);
}  // namespace detail

template <class T> class Query {
public:
    explicit Query(Executor& ex) : ex_(ex) {}

    template <class... A> Query& where(std::string condition, const A&... args) {
        conditions_.push_back("(" + std::move(condition) + ")");
        (args_.push_back(Arg(args)), ...);
        return *this;
    }
    // Rows whose column holds the text, as db/like.hpp matches it.
    Query& whereContains(std::string_view column, std::string_view text) {
        return where(containsCondition(ex_.engine(), column), containsPattern(text));
    }
    Query& order(std::string o) {
        if (!o.empty()) order_.push_back(std::move(o));
        return *this;
    }
    Query& limit(int64_t n) { limit_ = n; return *this; }
    Query& offset(int64_t n) { offset_ = n; return *this; }
    Query& page(const core::PageInfo& p) {
        auto paging = p.Paginate();
        limit_ = paging.limit;
        offset_ = paging.offset;
        return *this;
    }
    // Includes soft-deleted rows; a delete becomes permanent.
    Query& unscoped() { unscoped_ = true; return *this; }
    Query& forUpdate() { forUpdate_ = true; return *this; }
    // `perOwner` (a has-many relation): only the first rows of each owner in `order`, still one
    // statement for all owners.
    Query& preload(std::string_view path, std::string order = "", int64_t perOwner = -1) {
        detail::addPreload(preloads_, path, std::move(order), perOwner);
        return *this;
    }
    // Only the first `keep` rows of each value of `column`, in the query's order.
    Query& firstPer(std::string column, int64_t keep) {
        groupColumn_ = std::move(column);
        groupKeep_ = keep;
        return *this;
    }

    Result<std::vector<T>> find(const std::source_location& where = std::source_location::current()) {
        return load(selectSql(), args_, where);
    }
    // The first row by primary key; "record not found" when there is none.
    Result<T> first(const std::source_location& where = std::source_location::current()) {
        order_.insert(order_.begin(), schema().tableName() + ".id");
        return single(where);
    }
    // Succeeds only when no row matches: a row found, or a lookup that fails for any other reason
    // than "not found", refuses with `refusal` (adding a duplicate must never slip through).
    Status requireNone(Error refusal, const std::source_location& where = std::source_location::current()) {
        auto existing = first(where);
        if (existing || !existing.error().notFound()) return refusal;
        return {};
    }
    // One row in whatever order the conditions give.
    Result<T> take(const std::source_location& where = std::source_location::current()) { return single(where); }

    Result<int64_t> count(const std::source_location& where = std::source_location::current()) {
        auto r = ex_.query("SELECT COUNT(*) FROM " + schema().tableName() + whereSql(), args_, where);
        if (!r) return r.error();
        int64_t n = 0;
        if (!r->rows.empty() && !r->rows[0].empty()) fromValue(r->rows[0][0], n);
        return n;
    }

    // As count(), for the broad listings: a total counted less than a few seconds ago with the
    // same conditions and values is answered again while this process has not written the
    // table since (db/recent_totals.hpp).
    Result<int64_t> recentCount(const std::source_location& where = std::source_location::current()) {
        if (ex_.inTransaction()) return count(where);
        const std::string table = schema().tableName();
        const uint64_t generation = totals::generation(table);
        const std::string sql = "SELECT COUNT(*) FROM " + table + whereSql();
        // Two databases open in one process (tests) keep their totals apart.
        const std::string key = std::to_string(reinterpret_cast<uintptr_t>(&ex_)) + detail::statementKey(sql, args_);
        if (auto kept = totals::lookup(key, generation)) return *kept;
        auto n = count(where);
        if (n) totals::store(key, generation, *n);
        return n;
    }

    // Writes every listed column (zero values included) and updated_at.
    Result<int64_t> updates(const std::vector<Set>& sets,
                            const std::source_location& where = std::source_location::current()) {
        std::vector<Set> all = sets;
        if (schema().table().softDelete) all.emplace_back("updated_at", now());
        return writeColumns(all, where);
    }
    Result<int64_t> update(const std::string& column, Set value,
                           const std::source_location& where = std::source_location::current()) {
        value.column = column;
        return updates({value}, where);
    }
    // Writes the listed columns only; updated_at stays as it is.
    Result<int64_t> updateColumns(const std::vector<Set>& sets,
                                  const std::source_location& where = std::source_location::current()) {
        return writeColumns(sets, where);
    }

    // Soft delete (sets deleted_at) unless unscoped(), which removes the rows.
    Result<int64_t> remove(const std::source_location& where = std::source_location::current()) {
        detail::tableChanged(schema().tableName());
        if (unscoped_ || !schema().table().softDelete)
            return ex_.exec("DELETE FROM " + schema().tableName() + whereSql(), args_, where);
        Args args{Arg(now())};
        args.insert(args.end(), args_.begin(), args_.end());
        return ex_.exec("UPDATE " + schema().tableName() + " SET deleted_at = ?" + whereSql(), args, where);
    }

    // For relation loading: rows of T linked through a join table, with the owner id of each.
    Result<std::vector<std::pair<std::string, T>>> findJoined(const TableInfo::JoinTable& join,
                                                              const ValueList& ownerIds) {
        const std::string t = schema().tableName();
        const std::string j = tablePrefix() + join.baseName;
        std::string sql = "SELECT " + detail::joinColumns(schema().table(), t) + ", " + j + "." + join.ownKey +
                          " FROM " + t + " JOIN " + j + " ON " + j + "." + join.otherKey + " = " + t + ".id";
        conditions_.insert(conditions_.begin(), "(" + j + "." + join.ownKey + " IN ?)");
        args_.insert(args_.begin(), Arg(Param(ownerIds)));
        sql += whereSql();
        if (!order_.empty()) sql += orderSql();
        auto r = ex_.query(sql, args_);
        if (!r) return r.error();
        std::vector<std::pair<std::string, T>> out;
        std::vector<T*> loaded;
        out.reserve(r->rows.size());
        for (auto& row : r->rows) {
            std::string owner = detail::idText(row.back());
            row.pop_back();
            out.emplace_back(std::move(owner), fromRow(row));
        }
        for (auto& p : out) loaded.push_back(&p.second);
        if (auto st = runPreloads(loaded); !st) return st.error();
        return out;
    }

    static const Schema<T>& schema() { return T::schema(); }

    static T fromRow(const Row& row) {
        T r{};
        const auto& cols = schema().columns();
        for (size_t i = 0; i < cols.size() && i < row.size(); ++i) cols[i].set(r, row[i]);
        if constexpr (std::is_base_of_v<BaseModel, T>)
            r.CreatedAtStr = r.CreatedAt.time_since_epoch().count() ? formatLocal(r.CreatedAt) : "";
        return r;
    }

    Status runPreloads(std::vector<T*>& records) {
        if (records.empty()) return {};
        for (const auto& [name, node] : preloads_.children) {
            const Relation<T>* rel = schema().relation(name);
            if (!rel) return internalError("unsupported relation: " + name);
            if (auto st = rel->load(ex_, records, node); !st) return st;
        }
        return {};
    }

    void setPreloads(const PreloadNode& node) { preloads_ = node; }

private:
    std::string whereSql() const {
        std::string w;
        for (const auto& c : conditions_) w += (w.empty() ? " WHERE " : " AND ") + c;
        if (!unscoped_ && schema().table().softDelete)
            w += (w.empty() ? " WHERE " : " AND ") + schema().tableName() + ".deleted_at IS NULL";
        return w;
    }
    std::string orderSql() const {
        std::string o;
        for (const auto& x : order_) o += (o.empty() ? " ORDER BY " : ", ") + x;
        return o;
    }
    // The rows of firstPer(): numbered within their group in a derived table that keeps the
    // table's name, so that columns, conditions and ordering read the same outside it.
    std::string rankedSql() const {
        const std::string t = schema().tableName();
        const std::string numbered = "SELECT " + t + ".*, ROW_NUMBER() OVER (PARTITION BY " + t + "." +
                                     detail::quote(groupColumn_) + orderSql() + ") AS row_in_group FROM " + t +
                                     whereSql();
        return "SELECT " + detail::joinColumns(schema().table(), t) + " FROM (" + numbered + ") " + t +
               " WHERE row_in_group <= " + std::to_string(std::max<int64_t>(0, groupKeep_)) + orderSql();
    }
    std::string selectSql() const {
        const std::string t = schema().tableName();
        std::string sql = !groupColumn_.empty()
                              ? rankedSql()
                              : "SELECT " + detail::joinColumns(schema().table(), t) + " FROM " + t + whereSql() + orderSql();
        sql += detail::limitClause(ex_.engine(), limit_, offset_);
        if (forUpdate_ && ex_.engine() != Engine::Sqlite) sql += " FOR UPDATE";
        return sql;
    }
    Result<T> single(const std::source_location& where) {
        limit_ = 1;
        auto rows = load(selectSql(), args_, where);
        if (!rows) return rows.error();
        if (rows->empty()) return recordNotFound();
        return std::move(rows->front());
    }
    Result<std::vector<T>> load(const std::string& sql, const Args& args, const std::source_location& where) {
        auto r = ex_.query(sql, args, where);
        if (!r) return r.error();
        std::vector<T> out;
        out.reserve(r->rows.size());
        for (const auto& row : r->rows) out.push_back(fromRow(row));
        std::vector<T*> ptrs;
        for (auto& x : out) ptrs.push_back(&x);
        if (auto st = runPreloads(ptrs); !st) return st.error();
        return out;
    }
    Result<int64_t> writeColumns(const std::vector<Set>& sets, const std::source_location& where) {
        if (detail::changesRows(sets)) detail::tableChanged(schema().tableName());
        std::string sql = "UPDATE " + schema().tableName() + " SET ";
        Args args;
        bool firstSet = true;
        for (const auto& s : sets) {
            sql += (firstSet ? "" : ", ") + detail::quote(s.column) + " = ";
            firstSet = false;
            if (auto e = std::get_if<Expr>(&s.value)) {
                sql += e->sql;
                for (const auto& v : e->params) args.emplace_back(Param(v));
            } else {
                const Param& value = std::get<Param>(s.value);
                if (auto why = detail::refuseWrite(schema().table(), s.column, value); !why.empty())
                    return internalError(why);
                sql += "?";
                args.emplace_back(value, detail::isSecretColumn(schema().table(), s.column));
            }
        }
        args.insert(args.end(), args_.begin(), args_.end());
        return ex_.exec(sql + whereSql(), args, where);
    }

    Executor& ex_;
    std::vector<std::string> conditions_;
    Args args_;
    std::vector<std::string> order_;
    int64_t limit_ = -1, offset_ = 0;
    bool unscoped_ = false, forUpdate_ = false;
    std::string groupColumn_;
    int64_t groupKeep_ = -1;
    PreloadNode preloads_;
};

namespace detail {
// One INSERT of every column; columns with a default are left to it when the record holds
// their zero value.
template <class T> Status insertRow(Executor& ex, const T& record, const std::source_location& where) {
    std::string names, marks;
    Args args;
    for (const auto& c : T::schema().columns()) {
        Value v = c.get(record);
        if (!c.info.defaultValue.empty() && isZero(v)) continue;
        if (auto why = refuseColumnValue(c.info, v); !why.empty()) return internalError(why);
        names += (names.empty() ? "" : ", ") + detail::quote(c.info.name);
        marks += marks.empty() ? "?" : ", ?";
        args.emplace_back(Param(std::move(v)), c.info.secret);
    }
    tableChanged(T::schema().tableName());
    auto r = ex.exec("INSERT INTO " + T::schema().tableName() + " (" + names + ") VALUES (" + marks + ")", args, where);
    if (!r) return r.error();
    return {};
}
}  // namespace detail

// Inserts the record: a fresh id and both timestamps are set first. Columns with a default
// are left to it when the record holds their zero value.
template <class T>
Status create(Executor& ex, T& record, const std::source_location& where = std::source_location::current()) {
    if constexpr (std::is_base_of_v<BaseModel, T>) {
        record.Id = uniqueid::GenerateId();
        record.CreatedAt = record.UpdatedAt = now();
    }
    return detail::insertRow(ex, record, where);
}

// Inserts the record under the id it holds, for rows that other code finds by a fixed id
// (seeded at start). A row with that id already there, even a deleted one, fails the insert.
template <class T>
    requires std::is_base_of_v<BaseModel, T>
Status createWithId(Executor& ex, T& record, const std::source_location& where = std::source_location::current()) {
    if (record.Id.empty()) return internalError("createWithId: the record has no id");
    record.CreatedAt = record.UpdatedAt = now();
    return detail::insertRow(ex, record, where);
}

// Writes the record's non-zero columns (and updated_at) to its row.
template <class T>
Result<int64_t> updateRecord(Executor& ex, T& record,
                             const std::source_location& where = std::source_location::current()) {
    std::vector<Set> sets;
    for (const auto& c : T::schema().columns()) {
        const auto& n = c.info.name;
        if (n == "id" || n == "created_at" || n == "updated_at" || n == "deleted_at") continue;
        Value v = c.get(record);
        if (!isZero(v)) sets.emplace_back(n, Param(std::move(v)));
    }
    if constexpr (std::is_base_of_v<BaseModel, T>) record.UpdatedAt = now();
    return Query<T>(ex).where("id = ?", record.Id).updates(sets, where);
}

// Writes every column of the record to its row.
template <class T>
Result<int64_t> save(Executor& ex, T& record, const std::source_location& where = std::source_location::current()) {
    std::vector<Set> sets;
    for (const auto& c : T::schema().columns()) {
        const auto& n = c.info.name;
        if (n == "id" || n == "created_at" || n == "updated_at" || n == "deleted_at") continue;
        sets.emplace_back(n, Param(c.get(record)));
    }
    if constexpr (std::is_base_of_v<BaseModel, T>) record.UpdatedAt = now();
    return Query<T>(ex).where("id = ?", record.Id).updates(sets, where);
}

}  // namespace brivanta::db
