#pragma once
// The application log: levelled entries with a message and named fields, one file per level
// and day. log::info("msg", {log::field("error", e)}) from anywhere. An entry written for a
// request (core/request_id.hpp) ends with the field "requestId".
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace brivanta::config { struct Logger; }

namespace brivanta::log {

enum class Level { Debug, Info, Warn, Error, DPanic, Panic, Fatal };

struct Seconds { double value; };  // durations are written as seconds with a fraction

struct Field {
    std::string key;
    std::variant<std::string, int64_t, double, bool, Seconds> value;
};

inline Field field(std::string key, std::string_view v) { return {std::move(key), std::string(v)}; }
inline Field field(std::string key, const char* v) { return {std::move(key), std::string(v)}; }
inline Field field(std::string key, const std::string& v) { return {std::move(key), v}; }
inline Field field(std::string key, int64_t v) { return {std::move(key), v}; }
inline Field field(std::string key, int v) { return {std::move(key), int64_t(v)}; }
inline Field field(std::string key, double v) { return {std::move(key), v}; }
inline Field field(std::string key, bool v) { return {std::move(key), v}; }
inline Field field(std::string key, Seconds v) { return {std::move(key), v}; }
// Other integer types (size_t, long long, unsigned, ...) are written as 64-bit integers.
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int> &&
             !std::is_same_v<T, int64_t>)
Field field(std::string key, T v) {
    return {std::move(key), static_cast<int64_t>(v)};
}
inline Field field(std::string key, const Error& e) { return {std::move(key), e.message}; }
template <class Rep, class Period>
Field field(std::string key, std::chrono::duration<Rep, Period> d) {
    return {std::move(key), Seconds{std::chrono::duration<double>(d).count()}};
}
// The usual "error" field.
inline Field err(const Error& e) { return field("error", e); }
inline Field err(std::string_view text) { return field("error", text); }

class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level) const = 0;
    virtual void write(Level level, std::string_view message, const std::vector<Field>& fields,
                       const std::source_location& where) = 0;
};

// Builds the logger of the `logger` section (creating the directory if needed).
std::shared_ptr<Logger> create(const config::Logger& settings);
// Makes it the process-wide logger. Until then entries go to standard output.
void install(std::shared_ptr<Logger> logger);
std::shared_ptr<Logger> current();

void write(Level level, std::string_view message, std::initializer_list<Field> fields,
           const std::source_location& where);

// "file:line" of a call, the file named from the source root ("src/db/query.hpp"), however
// the compiler was handed the path.
std::string callerText(const std::source_location& where);

#define BRIVANTA_LOG_LEVEL_FN(name, lvl)                                                   \
    inline void name(std::string_view message, std::initializer_list<Field> fields = {},   \
                     const std::source_location& where = std::source_location::current()) { \
        write(Level::lvl, message, fields, where);                                          \
    }
BRIVANTA_LOG_LEVEL_FN(debug, Debug)
BRIVANTA_LOG_LEVEL_FN(info, Info)
BRIVANTA_LOG_LEVEL_FN(warn, Warn)
BRIVANTA_LOG_LEVEL_FN(error, Error)
#undef BRIVANTA_LOG_LEVEL_FN

}  // namespace brivanta::log
