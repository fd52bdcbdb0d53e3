#pragma once
// The end of every handler: answer a service's Result in the envelope. A failure is logged with
// its cause, and the caller reads the route's own message (or the cause itself, when the route
// shows business texts and the cause is one).
#include <source_location>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "core/logger.hpp"
#include "core/result.hpp"
#include "http/envelope.hpp"

namespace brivanta::http {

class Context;

// Which failures a route logs.
enum class LogWhen {
    Always,
    Internal,        // only database, driver and other internal faults: refusals are the caller's to read
    UnlessNotFound,  // everything but an unknown id
};

// How a route answers a failed call.
struct Failure {
    std::string_view message;      // what the caller reads
    std::string_view logged = {};  // the log entry's text; empty: the message
    // The cause's own text replaces `message` when it was written for the caller (never an
    // Internal one: database and driver texts stay in the log).
    bool showCause = false;
    bool log = true;
    LogWhen logWhen = LogWhen::Always;
};

// Logs the failure (unless the route keeps it quiet) at the handler's line, and answers it.
void answerFailure(Context& c, const Error& cause, const Failure& failed, const std::source_location& where);

// A write: `ok` as the message, or the failure.
void answer(Context& c, const Status& st, std::string_view ok, const Failure& failed,
            const std::source_location& where = std::source_location::current());

// A read: the value as the answer's data (written as text unless it is JSON already), or the
// failure.
template <class T>
void answer(Context& c, const Result<T>& result, const Failure& failed,
            const std::source_location& where = std::source_location::current()) {
    if (!result) return answerFailure(c, result.error(), failed, where);
    if constexpr (nlohmann::detail::is_basic_json<T>::value) http::OkWithData(c, Json(result.value()));
    else http::OkWithData(c, result.value());
}

// A read whose data is shaped from the value by `data`.
template <class T, class Shape>
    requires std::is_invocable_v<Shape, T&>
void answer(Context& c, Result<T>&& result, const Failure& failed, Shape&& data,
            const std::source_location& where = std::source_location::current()) {
    if (!result) return answerFailure(c, result.error(), failed, where);
    http::OkWithData(c, std::forward<Shape>(data)(result.value()));
}

}  // namespace brivanta::http
