#include "db/migrate.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "db/text_rules.hpp"

namespace brivanta::db {

namespace {

std::string q(const std::string& name) { return "\"" + name + "\""; }

std::string textLiteral(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string typeName(Engine e, const ColumnInfo& c) {
    switch (c.type) {
        case ColumnType::Text:
            if (e == Engine::Sqlite) return "TEXT";
            return "VARCHAR(" + std::to_string(c.size > 0 ? c.size : kDefaultTextSize) + ")";
        case ColumnType::LongText: return e == Engine::Mysql ? "LONGTEXT" : "TEXT";
        case ColumnType::Int:
        case ColumnType::BigInt: return "BIGINT";
        case ColumnType::Bool: return "SMALLINT";
        case ColumnType::Double: return e == Engine::Postgres ? "DOUBLE PRECISION" : e == Engine::Mysql ? "DOUBLE" : "REAL";
        case ColumnType::Time: return "VARCHAR(32)";  // UTC "YYYY-MM-DD HH:MM:SS.ffffff"
    }
    return "TEXT";
}

struct Existing {
    bool table = false;
    std::set<std::string> columns, indexes;
};

Result<std::set<std::string>> names(Executor& ex, const std::string& sql, const Args& args, size_t column = 0) {
    auto r = ex.query(sql, args);
    if (!r) return r.error();
    std::set<std::string> out;
    for (const auto& row : r->rows) {
        std::string s;
        if (column < row.size()) fromValue(row[column], s);
        out.insert(s);
    }
    return out;
}

Result<Existing> inspect(Executor& ex, const std::string& table) {
    Existing e;
    Result<std::set<std::string>> tables = std::set<std::string>{}, cols = tables, idx = tables;
    switch (ex.engine()) {
        case Engine::Sqlite:
            tables = names(ex, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
            cols = names(ex, "SELECT name FROM pragma_table_info(?)", {table});
            idx = names(ex, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?", {table});
            break;
        case Engine::Postgres:
            tables = names(ex, "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?", {table});
            cols = names(ex, "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ?", {table});
            // Only valid indexes: an online build that failed leaves an invalid one to be redone.
            idx = names(ex, "SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                            "JOIN pg_class t ON t.oid = i.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
                            "WHERE n.nspname = current_schema() AND t.relname = ? AND i.indisvalid", {table});
            break;
        case Engine::Mysql:
            tables = names(ex, "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = ?", {table});
            cols = names(ex, "SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = ?", {table});
            idx = names(ex, "SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema = DATABASE() AND table_name = ?", {table});
            break;
    }
    if (!tables) return tables.error();
    if (!cols) return cols.error();
    if (!idx) return idx.error();
    e.table = !tables->empty();
    e.columns = std::move(cols).value();
    e.indexes = std::move(idx).value();
    return e;
}

Status run(Executor& ex, const std::string& sql) {
    auto r = ex.exec(sql, {});
    if (!r) return r.error();
    return {};
}

Status comment(Executor& ex, const std::string& table, const ColumnInfo& c) {
    if (ex.engine() != Engine::Postgres || c.comment.empty()) return {};
    return run(ex, "COMMENT ON COLUMN " + table + "." + q(c.name) + " IS " + textLiteral(c.comment));
}

// Every index the declaration asks for: single columns, unique groups, and several columns.
std::vector<IndexBuild> declaredIndexes(const std::string& table, const std::vector<ColumnInfo>& columns,
                                        const std::vector<TableInfo::Index>& indexes) {
    std::vector<IndexBuild> out;
    std::map<std::string, size_t> unique;  // name -> its entry in out
    for (ColumnInfo c : columns) {
        if (c.index == kDefaultIndexName) c.index = "idx_" + table + "_" + c.name;
        if (c.uniqueIndex == kDefaultIndexName) c.uniqueIndex = "idx_" + table + "_" + c.name;
        if (!c.index.empty()) out.push_back({table, c.index, {c.name}, "", false});
        if (c.uniqueIndex.empty()) continue;
        if (auto it = unique.find(c.uniqueIndex); it != unique.end()) {
            out[it->second].columns.push_back(c.name);
            continue;
        }
        unique[c.uniqueIndex] = out.size();
        out.push_back({table, c.uniqueIndex, {c.name}, "", true});
    }
    // Single columns first, then unique groups, then the rest, as they were always created.
    std::stable_partition(out.begin(), out.end(), [](const IndexBuild& b) { return !b.unique; });
    for (const auto& i : indexes) out.push_back({table, "idx_" + table + i.name, i.columns, i.where, false});
    // A column that holds another record's ids is looked up by them (which records use this
    // file, whose avatar it is): indexed unless an index already starts with it.
    for (const auto& c : columns) {
        if (!c.refersTo || c.primaryKey) continue;
        const bool led = std::any_of(out.begin(), out.end(), [&](const IndexBuild& b) {
            return b.where.empty() && b.columns.front() == c.name;
        });
        if (!led) out.push_back({table, "idx_" + table + "_" + c.name, {c.name}, "", false});
    }
    return out;
}

std::string indexStatement(Engine engine, const IndexBuild& b, bool online) {
    std::string cols;
    for (const auto& c : b.columns) cols += (cols.empty() ? "" : ", ") + q(c);
    std::string sql = std::string(b.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                      (online && engine == Engine::Postgres ? "CONCURRENTLY " : "") + b.name + " ON " + b.table +
                      " (" + cols + ")";
    if (!b.where.empty() && engine != Engine::Mysql) sql += " WHERE " + b.where;
    if (online && engine == Engine::Mysql) sql += " ALGORITHM=INPLACE LOCK=NONE";
    return sql;
}

// New tables get their indexes at once. An existing table's new indexes are handed to
// `deferred` when asked (built later without blocking writes, see buildIndex), except on
// SQLite, which has no such build, and for unique indexes, which the data's rules rest on.
Status createIndexes(Executor& ex, const std::string& table, const std::vector<ColumnInfo>& columns,
                     const std::vector<TableInfo::Index>& indexes, const std::set<std::string>& existing,
                     bool newTable, std::vector<IndexBuild>* deferred) {
    for (auto& b : declaredIndexes(table, columns, indexes)) {
        if (existing.count(b.name)) continue;
        if (!newTable && deferred && !b.unique && ex.engine() != Engine::Sqlite) {
            deferred->push_back(std::move(b));
            continue;
        }
        // PostgreSQL: an online build that was cut short leaves an invalid index of that name.
        if (ex.engine() == Engine::Postgres && !newTable)
            if (auto st = run(ex, "DROP INDEX IF EXISTS " + b.name); !st) return st;
        if (auto st = run(ex, indexStatement(ex.engine(), b, false)); !st) return st;
    }
    return {};
}

// MySQL's table options: the storage engine, and the text comparison of every column.
struct MysqlOptions {
    std::string engine;
    std::string collation;  // empty on the other engines
};

// Text compares byte for byte on every engine: SQLite's and PostgreSQL's do, and MySQL's does
// with a binary collation that does not pad (with utf8mb4_general_ci, "ADMIN" and "admin "
// would both sign in as "admin"; utf8mb4_bin still ignores trailing spaces). MariaDB names it
// utf8mb4_nopad_bin, MySQL 8 utf8mb4_0900_bin; older servers have only utf8mb4_bin.
Result<std::string> exactCollation(Executor& ex) {
    auto found = names(ex, "SELECT collation_name FROM information_schema.collations WHERE collation_name IN "
                           "('utf8mb4_nopad_bin', 'utf8mb4_0900_bin')", {});
    if (!found) return found.error();
    if (found->count("utf8mb4_nopad_bin")) return std::string("utf8mb4_nopad_bin");
    if (found->count("utf8mb4_0900_bin")) return std::string("utf8mb4_0900_bin");
    return std::string("utf8mb4_bin");
}

std::string tableOptions(Engine e, const MysqlOptions& mysql) {
    if (e != Engine::Mysql) return "";
    return " ENGINE=" + (mysql.engine.empty() ? std::string("InnoDB") : mysql.engine) +
           " DEFAULT CHARSET=utf8mb4 COLLATE=" + mysql.collation;
}

// Tables made before text compared exactly are converted in place, their rows kept (a
// stricter comparison makes no unique index fail).
Status convertCollation(Executor& ex, const std::string& table, const std::string& collation) {
    auto other = names(ex, "SELECT table_collation FROM information_schema.tables WHERE table_schema = DATABASE() "
                           "AND table_name = ? AND table_collation <> ? UNION "
                           "SELECT collation_name FROM information_schema.columns WHERE table_schema = DATABASE() "
                           "AND table_name = ? AND collation_name IS NOT NULL AND collation_name <> ?",
                       {table, collation, table, collation});
    if (!other) return other.error();
    if (other->empty()) return {};
    return run(ex, "ALTER TABLE " + table + " CONVERT TO CHARACTER SET utf8mb4 COLLATE " + collation);
}

Status migrateTable(Executor& ex, const std::string& name, const std::vector<ColumnInfo>& columns,
                    const std::vector<TableInfo::Index>& indexes, const std::vector<std::string>& primaryKey,
                    const MysqlOptions& mysql, std::vector<IndexBuild>* deferred) {
    auto existing = inspect(ex, name);
    if (!existing) return existing.error();
    if (existing->table && ex.engine() == Engine::Mysql)
        if (auto st = convertCollation(ex, name, mysql.collation); !st) return st;
    if (!existing->table) {
        std::string sql = "CREATE TABLE " + name + " (";
        bool first = true;
        for (const auto& c : columns) {
            sql += (first ? "" : ", ") + columnDefinition(ex.engine(), c, false);
            first = false;
        }
        std::string pk;
        for (const auto& k : primaryKey) pk += (pk.empty() ? "" : ", ") + q(k);
        // A link record without an id has no key: the same pair may be stored twice.
        if (!pk.empty()) sql += ", PRIMARY KEY (" + pk + ")";
        sql += ")" + tableOptions(ex.engine(), mysql);
        if (auto st = run(ex, sql); !st) return st;
        for (const auto& c : columns)
            if (auto st = comment(ex, name, c); !st) return st;
    } else {
        for (const auto& c : columns) {
            if (existing->columns.count(c.name)) continue;
            if (auto st = run(ex, "ALTER TABLE " + name + " ADD COLUMN " + columnDefinition(ex.engine(), c, true)); !st)
                return st;
            if (auto st = comment(ex, name, c); !st) return st;
        }
    }
    return createIndexes(ex, name, columns, indexes, existing->indexes, !existing->table, deferred);
}

}  // namespace

std::string columnDefinition(Engine engine, const ColumnInfo& c, bool adding) {
    std::string def = q(c.name) + " " + typeName(engine, c);
    // SQLite cannot add a NOT NULL column without a default to a table that has rows.
    bool notNull = c.notNull || c.primaryKey;
    if (notNull && !(adding && engine == Engine::Sqlite && c.defaultValue.empty())) def += " NOT NULL";
    if (!c.defaultValue.empty()) def += " DEFAULT " + c.defaultValue;
    if (engine == Engine::Mysql && !c.comment.empty()) def += " COMMENT " + textLiteral(c.comment);
    return def;
}

Status migrate(Executor& ex, const std::vector<TableInfo>& tables, const std::string& mysqlEngine,
               std::vector<IndexBuild>* deferred) {
    MysqlOptions mysql{mysqlEngine, ""};
    if (ex.engine() == Engine::Mysql) {
        auto collation = exactCollation(ex);
        if (!collation) return collation.error();
        mysql.collation = std::move(collation).value();
    }
    for (const auto& t : tables) {
        std::vector<std::string> pk;
        for (const auto& c : t.columns)
            if (c.primaryKey) pk.push_back(c.name);
        if (auto st = migrateTable(ex, t.name(), t.columns, t.indexes, pk, mysql, deferred); !st) return st;
        for (const auto& j : t.joinTables) {
            ColumnInfo own, other;
            own.name = j.ownKey;
            other.name = j.otherKey;
            own.size = other.size = kDefaultTextSize;
            own.notNull = other.notNull = true;
            // The pair key serves lookups by the owner; the other side (which records show this
            // file, which entries are in this class) reads this index.
            other.index = kDefaultIndexName;
            if (auto st = migrateTable(ex, tablePrefix() + j.baseName, {own, other}, {}, {j.ownKey, j.otherKey}, mysql,
                                       deferred);
                !st)
                return st;
        }
    }
    return {};
}

Status buildIndex(Executor& ex, const IndexBuild& build) {
    // A build that an earlier start began and a stop cut short is invalid: start it over.
    if (ex.engine() == Engine::Postgres)
        if (auto st = run(ex, "DROP INDEX CONCURRENTLY IF EXISTS " + build.name); !st) return st;
    return run(ex, indexStatement(ex.engine(), build, true));
}

}  // namespace brivanta::db
