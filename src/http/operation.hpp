#pragma once
// Calling a declared route's operation: the HTTP layer binds the input, hands the operation
// what it asks for by type (the caller, the input record, the single query parameters, or the
// request itself when it answers on its own) and answers what it returns.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/caller.hpp"
#include "http/context.hpp"
#include "http/list_answers.hpp"

namespace brivanta::http {

// How a route reads its input.
enum class Input { None, JsonBody, Query, Form, ContentType, Multipart };

// What most routes answer when their input cannot be bound.
inline constexpr std::string_view kBindFailure = "请求参数错误";

// How a route answers input it cannot bind: `text`, followed by the binding error's own text
// when `withCause`. Refused input is the caller's fault and not logged, unless `logged` names
// the log entry.
struct BindFailure {
    std::string_view text = kBindFailure;
    bool withCause = false;
    std::string_view logged = {};
};

// The single query parameters of a route: q["id"] is the parameter's first value, empty when
// it is absent, as sent (no check of its encoding).
class Query {
public:
    explicit Query(const Context& c) : c_(c) {}
    std::string operator[](std::string_view key) const { return c_.query(key); }

private:
    const Context& c_;
};

// A page answer from a page of rows and the page and size that were asked for.
template <class Asked, class Page>
auto paged(const Asked& asked, Result<Page>&& rows) -> Result<http::PageOf<decltype(Page::list)>> {
    if (!rows) return rows.error();
    return http::pageOf(std::move(rows.value().list), rows.value().total, asked.current, asked.pageSize);
}

namespace operation_detail {

template <class F> struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class... A> struct Signature<R (C::*)(A...) const> {
    using Return = R;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
};

template <class A>
inline constexpr bool kIsInput = !std::is_same_v<A, Context> && !std::is_same_v<A, Caller> &&
                                 !std::is_same_v<A, Query> && !std::is_same_v<A, FormFile>;

template <class... A> struct FirstInput { using type = void; };
template <class A, class... Rest> struct FirstInput<A, Rest...> {
    using type = std::conditional_t<kIsInput<A>, A, typename FirstInput<Rest...>::type>;
};
template <class Tuple> struct InputOf;
template <class... A> struct InputOf<std::tuple<A...>> { using type = typename FirstInput<A...>::type; };

struct NoInput {};

template <class T> struct IsResult : std::false_type {};
template <class T> struct IsResult<Result<T>> : std::true_type { using Value = T; };

template <Input From, class T> Status bind(const Context& c, T& in) {
    if constexpr (From == Input::Query) return bindQuery(c, in);
    else if constexpr (From == Input::Form || From == Input::ContentType) return bindByContentType(c, in);
    else return bindJson(c, in);
}

template <class A, class In>
decltype(auto) argument(Context& c, In& in, const Query& q, const std::optional<FormFile>& file) {
    if constexpr (std::is_same_v<A, Context>) return (c);
    else if constexpr (std::is_same_v<A, Caller>) return std::as_const(c.caller);
    else if constexpr (std::is_same_v<A, Query>) return (q);
    else if constexpr (std::is_same_v<A, FormFile>) return *file;
    else return std::as_const(in);
}

template <class Tuple> struct TakesFile;
template <class... A> struct TakesFile<std::tuple<A...>> : std::bool_constant<(std::is_same_v<A, FormFile> || ...)> {};

}  // namespace operation_detail

// The record an operation reads (void when it reads none) and the value its answer carries
// (void for a write answered with its message, or an operation that answers on its own).
template <class F>
using InputOf = typename operation_detail::InputOf<typename operation_detail::Signature<F>::Args>::type;
template <class F> using ReturnOf = typename operation_detail::Signature<F>::Return;
template <class R> using ValueOf = typename operation_detail::IsResult<R>::Value;

// How a declared route answers: its success text (writes), its failure, its binding failure
// (which also answers a missing file part).
struct Answering {
    std::string_view ok;
    Failure failed;
    BindFailure badInput;
    std::source_location where;
    std::string fileField;  // the multipart file an operation reads
};

void refuseInput(Context& c, const Error& cause, const Answering& how);
// The file part of the form, or nothing once its absence is answered.
std::optional<FormFile> filePart(Context& c, const Answering& how);

// The handler that binds, calls `op` and answers.
template <Input From, class F> auto operationHandler(F op, Answering how) {
    return [op = std::move(op), how](Context& c) {
        using Args = typename operation_detail::Signature<F>::Args;
        using In = std::conditional_t<std::is_void_v<InputOf<F>>, operation_detail::NoInput, InputOf<F>>;
        In in{};
        if constexpr (!std::is_same_v<In, operation_detail::NoInput>) {
            if (auto st = operation_detail::bind<From>(c, in); !st) return refuseInput(c, st.error(), how);
        }
        std::optional<FormFile> file;
        if constexpr (operation_detail::TakesFile<Args>::value)
            if (file = filePart(c, how); !file) return;
        const Query q(c);
        auto call = [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
            return op(operation_detail::argument<std::tuple_element_t<I, Args>>(c, in, q, file)...);
        };
        using R = ReturnOf<F>;
        if constexpr (std::is_void_v<R>) {
            call(std::make_index_sequence<std::tuple_size_v<Args>>{});
        } else if constexpr (std::is_same_v<R, Status>) {
            answer(c, call(std::make_index_sequence<std::tuple_size_v<Args>>{}), how.ok, how.failed, how.where);
        } else {
            static_assert(operation_detail::IsResult<R>::value, "an operation returns a Result, a Status or nothing");
            answer(c, call(std::make_index_sequence<std::tuple_size_v<Args>>{}), how.failed, how.where);
        }
    };
}

}  // namespace brivanta::http
