#pragma once
// Record declarations: one per stored record, giving its table, columns, JSON keys and
// relations. DDL, migrations, row binding and the JSON form all come from it.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/value.hpp"

namespace brivanta::json_schema { struct Definitions; }

namespace brivanta::db {

enum class ColumnType { Text, LongText, Int, BigInt, Bool, Double, Time };

// Stands for idx_<table>_<column>, resolved once the table name (with its prefix) is known.
inline constexpr const char* kDefaultIndexName = "*";

struct ColumnInfo {
    std::string name;
    ColumnType type = ColumnType::Text;
    int size = 0;              // Text: maximum length (0: engine default)
    std::string defaultValue;  // SQL literal, empty for none
    bool notNull = false;
    bool primaryKey = false;
    bool nullable = false;     // Time columns that may hold NULL (deleted_at)
    std::string comment;
    std::string index;         // index name, empty for none
    std::string uniqueIndex;   // unique index name; columns sharing a name form one index
    bool secret = false;       // value never shown in the SQL log or error texts
    const std::type_info* refersTo = nullptr;  // the record whose id the column holds, if declared
};

class Executor;
struct PreloadNode;

// The name, columns and join tables of one record's table, independent of the record type.
struct TableInfo {
    std::string baseName;   // snake-case type name, without prefix
    std::string fixedName;  // full name when fixed
    std::vector<ColumnInfo> columns;
    struct JoinTable {
        std::string baseName, ownKey, otherKey;
        const std::type_info* otherType = nullptr;  // the record on the otherKey side
    };
    std::vector<JoinTable> joinTables;
    // Indexes over several columns, or over part of the rows: `where` limits them on the engines
    // that have partial indexes (PostgreSQL, SQLite); MySQL indexes every row.
    struct Index {
        std::string name;  // idx_<table>_<columns...>, or that with a suffix
        std::vector<std::string> columns;
        std::string where;
    };
    std::vector<Index> indexes;
    bool softDelete = false;
    std::string name() const;  // current prefix + base name, or the fixed name
};

// Table-name prefix of the open database ("brivanta_").
void setTablePrefix(std::string prefix);
const std::string& tablePrefix();
std::string snakeCase(std::string_view typeName);

enum class RelationKind { BelongsTo, HasMany, ManyToMany };

template <class T> struct Column {
    ColumnInfo info;
    std::string jsonKey;  // empty: not in JSON
    std::function<Value(const T&)> get;
    std::function<void(T&, const Value&)> set;
    std::function<Json(const T&)> json;
    std::function<void(const T&, JsonText&)> write;  // the same as text
    std::any member;  // the member pointer, to find a column by member
};

template <class T> struct Relation {
    std::string name;
    RelationKind kind;
    std::string jsonKey;
    std::string foreignColumn;  // BelongsTo: own column; HasMany: column on the related table
    TableInfo::JoinTable join;  // ManyToMany
    std::function<Status(Executor&, std::vector<T*>&, const PreloadNode&)> load;
    std::function<Json(const T&)> json;
    std::function<void(const T&, JsonText&)> write;
    Json (*documented)(json_schema::Definitions&) = nullptr;  // the related record's schema
};

// One JSON member in declaration order: a column, a relation or a derived value.
// Answers write it as text (write); the tree form (json) serves code that edits it further.
template <class T> struct JsonEntry {
    std::string key;
    std::function<Json(const T&)> json;
    std::function<void(const T&, JsonText&)> write;
};

}  // namespace brivanta::db
