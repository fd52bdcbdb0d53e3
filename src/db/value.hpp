#pragma once
// Values that cross between records and statements.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brivanta::db {

// Points in time, kept to the microsecond.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

Time now();
// Storage form: UTC "YYYY-MM-DD HH:MM:SS.ffffff" (sorts and compares the same on every engine).
std::string formatStored(Time t);
std::optional<Time> parseStored(std::string_view text);
// JSON form: RFC 3339 in the server's zone with its offset, fraction digits only as needed.
std::string formatRfc3339(Time t);
// The same into buf (at least kRfc3339Size bytes); returns its length.
inline constexpr size_t kRfc3339Size = 96;
size_t formatRfc3339(Time t, char* buf);
// "YYYY-MM-DD hh:mm:ss" in the server's zone.
std::string formatLocal(Time t);
// Parses "YYYY-MM-DD hh:mm:ss" as local time.
std::optional<Time> parseLocal(std::string_view text);
// Start of the current day (or of t's day) in the server's zone.
Time startOfDay(Time t);

struct Null {};
using Value = std::variant<Null, int64_t, double, std::string, Time>;

// A list bound to one "?" expands to "(?, ?, ...)"; an empty list to "(NULL)".
using ValueList = std::vector<Value>;
using Param = std::variant<Value, ValueList>;

// A SQL fragment bound as it stands, e.g. Expr("like_count + ?", 1).
struct Expr {
    std::string sql;
    std::vector<Value> params;
};

template <class T> Value toValue(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return int64_t(v ? 1 : 0);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return int64_t(v);
    else if constexpr (std::is_floating_point_v<T>) return double(v);
    else if constexpr (std::is_same_v<T, Time>) return v;
    else if constexpr (std::is_same_v<T, Value>) return v;
    else if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, std::nullptr_t>) return Null{};
    else if constexpr (requires { typename T::value_type; v.has_value(); })
        return v ? toValue(*v) : Value(Null{});
    else return std::string(v);
}

template <class T> Param toParam(const T& v) {
    if constexpr (std::is_same_v<T, Param>) return v;
    else if constexpr (requires { v.begin(); typename T::value_type; } && !std::is_convertible_v<T, std::string_view>) {
        ValueList list;
        for (const auto& item : v) list.push_back(toValue(item));
        return list;
    } else {
        return toValue(v);
    }
}

// Reads a stored value into a member; lenient about engines that return numbers as text.
void fromValue(const Value& v, std::string& out);
void fromValue(const Value& v, int64_t& out);
void fromValue(const Value& v, int& out);
void fromValue(const Value& v, double& out);
void fromValue(const Value& v, bool& out);
void fromValue(const Value& v, Time& out);
template <class T> void fromValue(const Value& v, std::optional<T>& out) {
    if (std::holds_alternative<Null>(v)) { out.reset(); return; }
    T inner{};
    fromValue(v, inner);
    out = std::move(inner);
}

bool isZero(const Value& v);

}  // namespace brivanta::db
