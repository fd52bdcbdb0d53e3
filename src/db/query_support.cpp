/*
 * Helpers behind Query<T> that need no record type: they build SQL fragments, grow the preload
 * tree and vet values before a write. They also tie queries to the kept totals: statementKey
 * identifies a total, and tableChanged makes those counted earlier stale.
 */
#include "db/query.hpp"

#include "db/statement_text.hpp"

namespace brivanta::db::detail {

std::string limitClause(Engine engine, int64_t limit, int64_t offset) {
    if (limit < 0 && offset <= 0) return {};
    std::string out;
    // SQLite and MySQL accept OFFSET only after a LIMIT, so an offset without a limit gets an
    // unbounded one there.
    if (limit >= 0) out = " LIMIT " + std::to_string(limit);
    else if (engine == Engine::Sqlite) out = " LIMIT -1";
    else if (engine == Engine::Mysql) out = " LIMIT 18446744073709551615";
    if (offset > 0) out += " OFFSET " + std::to_string(offset);
    return out;
}

std::string joinColumns(const TableInfo& t, const std::string& alias) {
    std::string out;
    for (const auto& c : t.columns) out += (out.empty() ? "" : ", ") + alias + "." + quote(c.name);
    return out;
}

std::string idText(const Value& v) {
    std::string s;
    fromValue(v, s);
    return s;
}

void addPreload(PreloadNode& root, std::string_view path, std::string order, int64_t perOwner) {
    PreloadNode* node = &root;
    while (!path.empty()) {
        auto dot = path.find('.');
        // operator[] reuses an existing node, so "A" and then "A.B" share A, with B added beneath
        // it.
        node = &node->children[std::string(path.substr(0, dot))];
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    // Only the last node of the path takes these; repeating a path overwrites them.
    node->order = std::move(order);
    node->perOwner = perOwner;
}

bool isSecretColumn(const TableInfo& t, std::string_view column) {
    for (const auto& c : t.columns)
        if (c.name == column) return c.secret;
    return false;
}

std::string refuseWrite(const TableInfo& t, std::string_view column, const Param& value) {
    auto v = std::get_if<Value>(&value);
    // Only a Param holding a single Value is checked against the column.
    if (!v) return {};
    for (const auto& c : t.columns)
        if (c.name == column) return refuseColumnValue(c, *v);
    return {};
}

std::string statementKey(const std::string& sql, const Args& args) { return bindStatement(sql, args).shown; }

void tableChanged(const std::string& table) { totals::changed(table); }

bool changesRows(const std::vector<Set>& sets) {
    for (const auto& s : sets)
        if (s.column != "updated_at" && !std::holds_alternative<Expr>(s.value)) return true;
    return false;
}

}  // namespace brivanta::db::detail
