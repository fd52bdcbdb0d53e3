#pragma once
// The rows of a declared many-to-many relation's join table, written and read by the relation's
// name: the table and its two key columns come from the manyToMany declaration, the table name
// with the prefix in force.
//   db::Links<MyPlant>(tx, "ImgList").add(plant.Id, ossIds);
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "db/query.hpp"

namespace brivanta::db {

template <class T> class Links {
public:
    Links(Executor& ex, std::string_view relation) : ex_(ex), name_(relation) {
        const Relation<T>* rel = T::schema().relation(relation);
        if (rel && rel->kind == RelationKind::ManyToMany) join_ = &rel->join;
    }

    // Links `owner` to each of `others` with one multi-row insert; none when `others` is empty.
    Status add(const std::string& owner, const std::vector<std::string>& others,
               const std::source_location& where = std::source_location::current()) {
        if (!join_) return undeclared();
        if (others.empty()) return {};
        detail::tableChanged(T::schema().tableName());
        std::string sql = "INSERT INTO " + table() + " (" + join_->ownKey + ", " + join_->otherKey + ") VALUES ";
        Args args;
        for (size_t i = 0; i < others.size(); ++i) {
            sql += i ? ", (?, ?)" : "(?, ?)";
            args.emplace_back(owner);
            args.emplace_back(others[i]);
        }
        if (auto r = ex_.exec(sql, args, where); !r) return r.error();
        return {};
    }

    // The ids linked to any of `owners`, one per link, in the order the database gives.
    Result<std::vector<std::string>> others(const std::vector<std::string>& owners,
                                            const std::source_location& where = std::source_location::current()) {
        if (!join_) return undeclared();
        auto r = ex_.query("SELECT " + join_->otherKey + " FROM " + table() + ownedBy(), {owners}, where);
        if (!r) return r.error();
        std::vector<std::string> ids;
        ids.reserve(r->rows.size());
        for (const auto& row : r->rows) ids.push_back(row.empty() ? "" : detail::idText(row[0]));
        return ids;
    }

    // Removes every link of `owners`; the linked records stay. Returns the number of links removed.
    Result<int64_t> remove(const std::vector<std::string>& owners,
                           const std::source_location& where = std::source_location::current()) {
        if (!join_) return undeclared();
        detail::tableChanged(T::schema().tableName());
        return ex_.exec("DELETE FROM " + table() + ownedBy(), {owners}, where);
    }

    // Removes every link naming any of `ids` on either side: for a relation of a record to its
    // own kind. Returns the number of links removed.
    Result<int64_t> removeEitherSide(const std::vector<std::string>& ids,
                                     const std::source_location& where = std::source_location::current()) {
        if (!join_) return undeclared();
        detail::tableChanged(T::schema().tableName());
        return ex_.exec("DELETE FROM " + table() + ownedBy() + " OR " + join_->otherKey + " IN ?", {ids, ids}, where);
    }

    // A condition on T's rows: linked to any of the ids bound to its one '?'. An EXISTS rather
    // than a join, so that a row linked to several of them is selected once.
    std::string linkedToAny() const {
        if (!join_) return "no many-to-many relation " + name_;  // fails as a statement
        const std::string t = table();
        return "EXISTS (SELECT 1 FROM " + t + " WHERE " + t + "." + join_->ownKey + " = " + T::schema().tableName() +
               ".id AND " + t + "." + join_->otherKey + " IN ?)";
    }

private:
    std::string table() const { return tablePrefix() + join_->baseName; }
    std::string ownedBy() const { return " WHERE " + join_->ownKey + " IN ?"; }
    Error undeclared() const {
        return internalError("no many-to-many relation " + name_ + " declared on " + T::schema().tableName());
    }

    Executor& ex_;
    std::string name_;
    const TableInfo::JoinTable* join_ = nullptr;
};

}  // namespace brivanta::db
