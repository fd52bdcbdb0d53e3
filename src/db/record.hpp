#pragma once
// Declaring a record:
//   static const db::Schema<Oss>& schema() {
//       static const auto s = db::Schema<Oss>("Oss").base()
//           .col("name", &Oss::name, "name").comment("文件名")
//           .belongsTo("User", &Oss::user, &Oss::userId, "user");
//       return s;
//   }
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "db/base_model.hpp"
#include "db/executor.hpp"
#include "db/schema.hpp"

namespace brivanta::db {

// Relations to load with a query: "CarePlans" or nested "CarePlans.Tasks", each with its order.
struct PreloadNode {
    std::string order;
    int64_t perOwner = -1;  // has-many: at most this many rows of each owner, first in `order`
    std::map<std::string, PreloadNode> children;
};

template <class T> Json recordJson(const T& record);

template <class M> constexpr ColumnType columnTypeOf() {
    if constexpr (std::is_same_v<M, std::string>) return ColumnType::Text;
    else if constexpr (std::is_same_v<M, bool>) return ColumnType::Bool;
    else if constexpr (std::is_same_v<M, int>) return ColumnType::Int;
    else if constexpr (std::is_integral_v<M>) return ColumnType::BigInt;
    else if constexpr (std::is_floating_point_v<M>) return ColumnType::Double;
    else if constexpr (std::is_same_v<M, Time> || std::is_same_v<M, std::optional<Time>>) return ColumnType::Time;
    else static_assert(sizeof(M) == 0, "unsupported column member type");
}

template <class M> Json memberJson(const M& v) {
    if constexpr (std::is_same_v<M, Time>) return formatRfc3339(v);
    else if constexpr (std::is_same_v<M, std::optional<Time>>) return v ? Json(formatRfc3339(*v)) : Json(nullptr);
    else return Json(v);
}

inline void appendTime(JsonText& out, Time t) {
    char buf[kRfc3339Size];
    out.text(std::string_view(buf, formatRfc3339(t, buf)));
}

template <class M> void memberText(JsonText& out, const M& v) {
    if constexpr (std::is_same_v<M, Time>) appendTime(out, v);
    else if constexpr (std::is_same_v<M, std::optional<Time>>) v ? appendTime(out, *v) : out.null();
    else appendJson(out, v);
}

template <class T> class Schema {
public:
    explicit Schema(std::string_view typeName) { table_.baseName = snakeCase(typeName); }

    Schema& fixedTable(std::string fullName) { table_.fixedName = std::move(fullName); return *this; }

    // id, created_at, updated_at, deleted_at and the derived createdAtStr.
    Schema& base() {
        static_assert(std::is_base_of_v<BaseModel, T>);
        col("id", &T::Id, "id").size(50);
        table_.columns.back().primaryKey = true;
        col("created_at", &T::CreatedAt, "createdAt");
        col("updated_at", &T::UpdatedAt, "updatedAt");
        col("deleted_at", &T::DeletedAt, "").index();
        table_.softDelete = true;
        derived("createdAtStr", [](const T& r) -> const std::string& { return r.CreatedAtStr; });
        return *this;
    }

    template <class M, class C>
        requires std::is_base_of_v<C, T>
    Schema& col(std::string name, M C::*inherited, std::string jsonKey) {
        M T::*member = static_cast<M T::*>(inherited);
        Column<T> c;
        c.info.name = name;
        c.info.type = columnTypeOf<M>();
        c.info.nullable = std::is_same_v<M, std::optional<Time>>;
        c.jsonKey = jsonKey;
        c.member = member;
        c.get = [member](const T& r) { return toValue(r.*member); };
        c.set = [member](T& r, const Value& v) { fromValue(v, r.*member); };
        c.json = [member](const T& r) { return memberJson(r.*member); };
        c.write = [member](const T& r, JsonText& out) { memberText(out, r.*member); };
        columns_.push_back(std::move(c));
        table_.columns.push_back(columns_.back().info);
        if (!jsonKey.empty()) json_.push_back({jsonKey, columns_.back().json, columns_.back().write});
        return *this;
    }

    // Modifiers of the column declared last.
    Schema& size(int n) { return modify([&](ColumnInfo& c) { c.size = n; }); }
    Schema& longText() { return modify([](ColumnInfo& c) { c.type = ColumnType::LongText; }); }
    Schema& comment(std::string text) { return modify([&](ColumnInfo& c) { c.comment = text; }); }
    Schema& def(std::string literal) { return modify([&](ColumnInfo& c) { c.defaultValue = literal; }); }
    Schema& notNull() { return modify([](ColumnInfo& c) { c.notNull = true; }); }
    Schema& secret() { return modify([](ColumnInfo& c) { c.secret = true; }); }
    // The column holds ids of R without a declared relation (belongsTo marks its column itself).
    template <class R> Schema& refersTo() { return modify([](ColumnInfo& c) { c.refersTo = &typeid(R); }); }
    // Without a name the index is called idx_<table>_<column>.
    Schema& index(std::string name = "") {
        return modify([&](ColumnInfo& c) { c.index = name.empty() ? kDefaultIndexName : name; });
    }
    Schema& unique(std::string name = "") {
        return modify([&](ColumnInfo& c) { c.uniqueIndex = name.empty() ? kDefaultIndexName : name; });
    }

    // An index on a column declared earlier, base() columns included: an order that a listing
    // pages through ("created_at desc") is then read from the index instead of sorted per page.
    Schema& indexOn(const char* column) {
        for (auto& c : table_.columns)
            if (c.name == column) c.index = kDefaultIndexName;
        for (auto& c : columns_)
            if (c.info.name == column) c.info.index = kDefaultIndexName;
        return *this;
    }

    // An index over several columns in this order (a lookup's equalities first, then the order
    // it reads in); `where` keeps only the rows a lookup asks for (open tasks), and names the
    // index with `suffix`.
    Schema& indexOn(std::vector<std::string> columns, std::string where = "", std::string suffix = "") {
        std::string name;
        for (const auto& c : columns) name += "_" + c;
        table_.indexes.push_back({name + suffix, std::move(columns), std::move(where)});
        return *this;
    }

    // Relations to other records, loaded together for all owners by one query each. Their
    // definitions need the query machinery: a record that declares one includes db/relations.hpp.
    // The related record whose id is stored in `fk`.
    template <class R> Schema& belongsTo(std::string name, std::optional<R> T::*member, std::string T::*fk,
                                         std::string jsonKey);
    // Related records that store this record's id in `foreignColumn`.
    template <class R> Schema& hasMany(std::string name, std::optional<std::vector<R>> T::*member,
                                       std::string foreignColumn, std::string jsonKey);
    // Related records linked through the join table prefix + joinBase (ownKey, otherKey).
    template <class R> Schema& manyToMany(std::string name, std::optional<std::vector<R>> T::*member,
                                          std::string joinBase, std::string ownKey, std::string otherKey,
                                          std::string jsonKey);

    // A JSON member computed from the record.
    template <class F>
        requires std::is_invocable_v<const F&, const T&>
    Schema& derived(std::string jsonKey, F f) {
        json_.push_back({std::move(jsonKey), [f](const T& r) { return Json(f(r)); },
                         [f](const T& r, JsonText& out) { ::brivanta::appendJson(out, f(r)); }});
        return *this;
    }

    // The record as answer text, member for member as recordJson(record).dump().
    void appendJson(JsonText& out, const T& record) const {
        out.raw("{");
        bool first = true;
        for (const auto& entry : json_) {
            out.key(entry.key, first);
            first = false;
            entry.write(record, out);
        }
        out.raw("}");
    }

    const TableInfo& table() const { return table_; }
    std::string tableName() const { return table_.name(); }
    const std::vector<Column<T>>& columns() const { return columns_; }
    const std::vector<Relation<T>>& relations() const { return relations_; }
    const std::vector<JsonEntry<T>>& jsonEntries() const { return json_; }
    const Column<T>* column(std::string_view name) const {
        for (const auto& c : columns_)
            if (c.info.name == name) return &c;
        return nullptr;
    }
    const Relation<T>* relation(std::string_view name) const {
        for (const auto& r : relations_)
            if (r.name == name) return &r;
        return nullptr;
    }

private:
    template <class F> Schema& modify(F f) {
        f(table_.columns.back());
        columns_.back().info = table_.columns.back();
        return *this;
    }
    void markReference(const std::string& column, const std::type_info& related) {
        for (auto& c : table_.columns)
            if (c.name == column) c.refersTo = &related;
        for (auto& c : columns_)
            if (c.info.name == column) c.info.refersTo = &related;
    }
    Schema& addRelation(Relation<T> rel) {
        if (!rel.jsonKey.empty()) json_.push_back({rel.jsonKey, rel.json, rel.write});
        relations_.push_back(std::move(rel));
        return *this;
    }
    template <class M> std::string columnNameOf(M T::*member) const {
        for (const auto& c : columns_)
            if (auto p = std::any_cast<M T::*>(&c.member); p && *p == member) return c.info.name;
        return {};
    }
    template <class R> static Json listJson(const std::optional<std::vector<R>>& list) {
        if (!list) return nullptr;
        Json out = Json::array();
        for (const auto& item : *list) out.push_back(recordJson(item));
        return out;
    }

    TableInfo table_;
    std::vector<Column<T>> columns_;
    std::vector<Relation<T>> relations_;
    std::vector<JsonEntry<T>> json_;
};

template <class T> Json recordJson(const T& record) {
    Json out = Json::object();
    for (const auto& entry : T::schema().jsonEntries()) out[entry.key] = entry.json(record);
    return out;
}

}  // namespace brivanta::db
