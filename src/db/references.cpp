/*
 * Finds which candidate ids are still in use by turning declared references into one UNION
 * statement and running it. Ids travel as bound lists, while table and column names go into the
 * text directly.
 */
#include "db/references.hpp"

namespace brivanta::db {

namespace {
std::string q(const std::string& name) { return "\"" + name + "\""; }
}  // namespace

std::vector<IdReference> referencesTo(const std::vector<TableInfo>& tables, const std::type_info& target) {
    std::vector<IdReference> out;
    for (const auto& t : tables) {
        for (const auto& c : t.columns)
            if (c.refersTo && *c.refersTo == target)
                out.push_back({t.name(), c.name, t.softDelete, {}, {}, false});
        // Link rows carry no soft-delete flag here, so the flag of the record declaring the join
        // decides whether a link counts.
        for (const auto& j : t.joinTables)
            if (j.otherType && *j.otherType == target)
                out.push_back({tablePrefix() + j.baseName, j.otherKey, false, t.name(), j.ownKey, t.softDelete});
    }
    return out;
}

std::string referencedIdsSql(const std::vector<IdReference>& refs) {
    std::string sql;
    for (const auto& r : refs) {
        std::string part;
        if (r.ownerTable.empty()) {
            part = "SELECT " + r.table + "." + q(r.column) + " AS ref_id FROM " + r.table + " WHERE " + r.table + "." +
                   q(r.column) + " IN ?";
            if (r.softDelete) part += " AND " + r.table + ".deleted_at IS NULL";
        } else {
            part = "SELECT " + r.table + "." + q(r.column) + " AS ref_id FROM " + r.table + " JOIN " + r.ownerTable +
                   " ON " + r.ownerTable + ".id = " + r.table + "." + q(r.ownerKey) + " WHERE " + r.table + "." +
                   q(r.column) + " IN ?";
            if (r.ownerSoftDelete) part += " AND " + r.ownerTable + ".deleted_at IS NULL";
        }
        // UNION, unlike UNION ALL, drops duplicates: 50 candidates bring back at most 50 rows
        // however many tables refer to them.
        sql += (sql.empty() ? "" : " UNION ") + part;
    }
    return sql;
}

Result<std::set<std::string>> referencedIds(Executor& ex, const std::vector<IdReference>& refs,
                                            const std::vector<std::string>& ids) {
    std::set<std::string> used;
    // Without references the statement would be empty text, so nothing is run and no id counts as
    // used.
    if (refs.empty() || ids.empty()) return used;
    ValueList list(ids.begin(), ids.end());
    // Each SELECT has its own IN ?, so three references need three copies of the list.
    Args args(refs.size(), Arg(Param(list)));
    auto r = ex.query(referencedIdsSql(refs), args);
    if (!r) return r.error();
    for (const auto& row : r->rows) {
        if (row.empty()) continue;
        std::string id;
        fromValue(row[0], id);
        used.insert(std::move(id));
    }
    return used;
}

}  // namespace brivanta::db
