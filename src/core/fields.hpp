#pragma once
// Payload records list their members once:
//   template <class S, class V> static void fields(S& s, V& v) { v("ids", s.ids, fields::Required); }
// Binding, JSON output and the API document all walk that list.
#include <optional>
#include <type_traits>
#include <vector>

namespace brivanta::fields {

enum Rule : unsigned {
    None = 0,
    Required = 1u << 0,  // text not empty, number not 0, list present (may be empty), optional set
    Min1 = 1u << 1,      // number at least 1, text or list at least one long
    Days = 1u << 2,      // a number of days from -kMaxDays to kMaxDays
    MaxChars = 1u << 3,  // text of at most maxChars(n) characters; build with maxChars
};
// Ten years: day counts beyond it are typing errors, and far beyond it dates overflow.
inline constexpr long long kMaxDays = 3650;
inline Rule operator|(Rule a, Rule b) { return Rule(unsigned(a) | unsigned(b)); }
// Text of at most n characters (code points); n below 2^24.
inline Rule maxChars(unsigned n) { return Rule(MaxChars | (n << 8)); }
inline unsigned charLimit(Rule r) { return unsigned(r) >> 8; }

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

struct NullVisitor {
    template <class M> void operator()(const char*, M&, Rule = None) {}
};
template <class T>
concept Record = requires(T& t, NullVisitor& v) { T::fields(t, v); };

}  // namespace brivanta::fields
