#pragma once
// Error values: services return Result<T>; handlers look at ok() and answer.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brivanta {

// What kind of failure, and who may read its text. Every kind but Internal carries a text
// written for the caller (business texts such as "等级配置异常"); callers branch on the kind,
// never on the text.
//   Message      a refusal with nothing more to say about it
//   NotFound     the record asked for does not exist ("record not found")
//   Conflict     the change collides with what is stored (a duplicate, a task already done)
//   Invalid      the input breaks a rule the service checks
//   Unavailable  a store or an outside service that the operation needs did not answer
//   Internal     a database or driver text, or a value the data layer refused before sending
//                it: the log reads it, the caller gets the route's own failure message
enum class ErrorKind { Message, NotFound, Conflict, Invalid, Unavailable, Internal };

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Message;
    const std::string& what() const { return message; }
    bool is(ErrorKind k) const { return kind == k; }
    bool internal() const { return kind == ErrorKind::Internal; }
    bool notFound() const { return kind == ErrorKind::NotFound; }
    // What a handler may answer: the message, or `fallback` when the text is internal.
    std::string clientText(std::string_view fallback) const {
        return internal() ? std::string(fallback) : message;
    }
};

inline Error makeError(std::string message, ErrorKind kind = ErrorKind::Message) {
    return Error{std::move(message), kind};
}
inline Error internalError(std::string message) { return Error{std::move(message), ErrorKind::Internal}; }
// A text put in front of a cause keeps the cause's kind: a driver text stays log-only.
inline Error wrapError(std::string_view prefix, const Error& cause) {
    return Error{std::string(prefix) + cause.message, cause.kind};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const Error& error() const { return std::get<1>(state_); }
    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace brivanta
