/*
 * Binds a request by letting a record's fields() visit a reader, which is called with a field's
 * name, member and rules, finds the value, converts it and applies the rules. JsonReader works on
 * a JSON object and recurses through readJson; ParamsReader scans name and text pairs and converts
 * them with readText. An empty failure string means success, and after the first failure the
 * reader skips the remaining fields. The bind functions at the end pick the source and turn a
 * failure into an error Status.
 */
#pragma once
// Reading request records from a JSON body, the URL query or a form, then checking their
// declared rules. A failure carries a text that some routes show to the caller.
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "core/fields.hpp"
#include "core/result.hpp"
#include "core/utf8.hpp"
#include "http/context.hpp"

namespace brivanta::http {

namespace bind_detail {

using InJson = nlohmann::json;

std::string ruleFailure(const std::string& key, fields::Rule rule);
std::string typeFailure(const std::string& key, std::string_view got, std::string_view want);
const InJson* findKey(const InJson& object, const char* key);  // exact, then any case
const char* jsonTypeName(const InJson& value);
// Query and form texts arrive percent-decoded as any bytes (checked with isUtf8); JSON texts are
// checked by the parser.
std::string encodingFailure(const std::string& key);
// Most entries of a list in a request, and most bytes of a JSON body (the settings in force).
size_t maxListLength();
size_t maxJsonBodySize();
std::string listFailure(const std::string& key);

// Types outside these branches, nested records among them, are never zero, so Required passes for
// them even when the value is absent.
template <class T> bool isZero(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) return v.empty();
    else if constexpr (std::is_arithmetic_v<T>) return v == T{};
    else if constexpr (fields::IsOptional<T>::value) return !v.has_value();
    else return false;
}

// Applies the rules to a member once it is read. `present`: the value was there and not null.
template <class M> std::string checkRules(const std::string& key, const M& m, bool present, fields::Rule rules) {
    if (rules & fields::Required) {
        bool ok;
        // A list sent as [] satisfies Required, whereas false, 0 and an empty text fail it as if
        // missing.
        if constexpr (fields::IsVector<M>::value) ok = present;
        else if constexpr (std::is_same_v<M, bool>) ok = m;
        else ok = !isZero(m);
        if (!ok) return ruleFailure(key, fields::Required);
    }
    if (rules & fields::Min1) {
        bool ok = true;
        // An absent member is judged too, by the value it already holds; types outside these
        // branches, optionals included, pass.
        if constexpr (std::is_arithmetic_v<M> && !std::is_same_v<M, bool>) ok = m >= 1;
        else if constexpr (std::is_same_v<M, std::string> || fields::IsVector<M>::value) ok = !m.empty();
        if (!ok) return ruleFailure(key, fields::Min1);
    }
    if constexpr (std::is_same_v<M, std::string>) {
        // The limit travels inside rules, next to the flag that switches it on.
        if ((rules & fields::MaxChars) && characterCount(m) > fields::charLimit(rules))
            return ruleFailure(key, fields::MaxChars);
    }
    if constexpr (std::is_signed_v<M>) {
        if ((rules & fields::Days) && (m < -fields::kMaxDays || m > fields::kMaxDays))
            return ruleFailure(key, fields::Days);
    }
    return {};
}

// JSON value into a member; an empty return means success.
template <class M> std::string readJson(const std::string& key, const InJson& j, M& m);

struct JsonReader {
    // Held by reference: the object must outlive the reader.
    const InJson& object;
    std::string prefix;
    std::string failure;
    template <class M> void operator()(const char* name, M& member, fields::Rule rules = fields::None) {
        if (!failure.empty()) return;
        // Inside a nested record the prefix is the parent's key and a dot, so a failure names
        // "user.name", not "name".
        const std::string key = prefix + name;
        const InJson* value = findKey(object, name);
        // An explicit null counts as absent: the member is left alone, but its rules still run.
        bool present = value && !value->is_null();
        if (present) failure = readJson(key, *value, member);
        if (failure.empty()) failure = checkRules(key, member, present, rules);
    }
};

template <class M> std::string readJson(const std::string& key, const InJson& j, M& m) {
    // Inside a list the item stays at its initial value: [1,null,3] read as integers gives 1, 0,
    // 3.
    if (j.is_null()) return {};
    if constexpr (std::is_same_v<M, nlohmann::ordered_json>) {
        // InJson keeps its keys sorted, so the ordered copy has them in that order, not in the
        // order the body had.
        m = nlohmann::ordered_json::parse(j.dump());
        return {};
    } else if constexpr (std::is_same_v<M, InJson>) {
        m = j;
        return {};
    } else if constexpr (fields::Record<M>) {
        if (!j.is_object()) return typeFailure(key, jsonTypeName(j), "object");
        JsonReader r{j, key + ".", {}};
        M::fields(m, r);
        return r.failure;
    } else if constexpr (fields::IsOptional<M>::value) {
        // Read into a temporary, so a failure leaves the member as it was.
        typename M::value_type inner{};
        auto f = readJson(key, j, inner);
        if (f.empty()) m = std::move(inner);
        return f;
    } else if constexpr (fields::IsVector<M>::value) {
        if (!j.is_array()) return typeFailure(key, jsonTypeName(j), "array");
        if (j.size() > maxListLength()) return listFailure(key);
        // Filled aside and moved in at the end, so one bad item leaves the member unchanged.
        M out;
        for (const auto& item : j) {
            typename M::value_type v{};
            auto f = readJson(key, item, v);
            if (!f.empty()) return f;
            out.push_back(std::move(v));
        }
        m = std::move(out);
        return {};
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (!j.is_string()) return typeFailure(key, jsonTypeName(j), "string");
        m = j.get<std::string>();
        return {};
    } else if constexpr (std::is_same_v<M, bool>) {
        if (!j.is_boolean()) return typeFailure(key, jsonTypeName(j), "bool");
        m = j.get<bool>();
        return {};
    } else if constexpr (std::is_integral_v<M>) {
        // The parser stores non-negative integers as unsigned, and the range is checked before
        // narrowing: 300 for an int8_t is above 127 and fails.
        if (j.is_number_unsigned()) {
            auto v = j.get<uint64_t>();
            if (v > uint64_t(std::numeric_limits<M>::max())) return typeFailure(key, "number", "integer in range");
            m = M(v);
            return {};
        }
        // A number written as 1.0 is a floating value to the parser and is refused here, although
        // it is whole.
        if (!j.is_number_integer()) return typeFailure(key, jsonTypeName(j), "integer");
        auto v = j.get<int64_t>();
        // The v > 0 test guards the cast: -1 turned into uint64_t would exceed any maximum.
        if (v < int64_t(std::numeric_limits<M>::min()) ||
            (v > 0 && uint64_t(v) > uint64_t(std::numeric_limits<M>::max())))
            return typeFailure(key, "number", "integer in range");
        m = M(v);
        return {};
    } else if constexpr (std::is_floating_point_v<M>) {
        if (!j.is_number()) return typeFailure(key, jsonTypeName(j), "number");
        m = j.get<M>();
        return {};
    } else {
        // Depends on M, so it fires only when a member of an unsupported type is bound.
        static_assert(sizeof(M) == 0, "member type cannot be bound from JSON");
    }
}

// Text parameter into a member.
template <class M> std::string readText(const std::string& key, const std::string& text, M& m) {
    if constexpr (std::is_same_v<M, std::string>) {
        if (!isUtf8(text)) return encodingFailure(key);
        m = text;
        return {};
    } else if constexpr (std::is_same_v<M, bool>) {
        if (text.empty()) { m = false; return {}; }
        if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") { m = true; return {}; }
        if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") { m = false; return {}; }
        return typeFailure(key, "text \"" + text + "\"", "bool");
    } else if constexpr (std::is_integral_v<M> || std::is_floating_point_v<M>) {
        // An empty text, as in "page=", gives 0, which Required then refuses as missing.
        if (text.empty()) { m = M{}; return {}; }
        M v{};
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // from_chars stops at the first character it cannot use: "12ab" yields 12 without an
        // error, and only the end position reveals the rest.
        if (ec != std::errc() || end != text.data() + text.size())
            return typeFailure(key, "text \"" + text + "\"", "number");
        m = v;
        return {};
    } else if constexpr (fields::IsOptional<M>::value) {
        typename M::value_type inner{};
        auto f = readText(key, text, inner);
        // A parameter present but empty gives an optional number holding 0, not an empty optional.
        if (f.empty()) m = std::move(inner);
        return f;
    } else {
        static_assert(sizeof(M) == 0, "member type cannot be bound from a text parameter");
    }
}

struct ParamsReader {
    const Params& params;
    std::string failure;
    template <class M> void operator()(const char* name, M& member, fields::Rule rules = fields::None) {
        if (!failure.empty()) return;
        const std::string key = name;
        bool present = false;
        if constexpr (fields::Record<M>) {
            M::fields(member, *this);  // nested records read the same parameters
            present = true;
        } else if constexpr (fields::IsVector<M>::value) {
            M out;
            for (const auto& [k, v] : params) {
                if (k != key) continue;
                present = true;
                // Tested before the append, so a list of exactly the maximum length passes and one
                // more entry fails.
                if (out.size() == maxListLength()) {
                    failure = listFailure(key);
                    return;
                }
                typename M::value_type item{};
                failure = readText(key, v, item);
                if (!failure.empty()) return;
                out.push_back(std::move(item));
            }
            // Without a matching parameter the member keeps its value.
            if (present) member = std::move(out);
        } else {
            for (const auto& [k, v] : params) {
                if (k != key) continue;
                present = true;
                failure = readText(key, v, member);
                // The first parameter of that name wins; repeats count only for lists.
                break;
            }
        }
        if (failure.empty()) failure = checkRules(key, member, present, rules);
    }
};

}  // namespace bind_detail

// The body as JSON, whatever the content type.
template <class T> Status bindJson(const Context& c, T& out) {
    // Parsing costs time in the body's size: a large one is refused unread.
    if (c.body.size() > bind_detail::maxJsonBodySize()) return makeError("JSON body too large");
    // With exceptions switched off, a syntax error comes back as a discarded value.
    bind_detail::InJson j = bind_detail::InJson::parse(c.body, nullptr, false);
    if (j.is_discarded()) return makeError(c.body.empty() ? "EOF" : "invalid JSON body");
    if (!j.is_null() && !j.is_object())
        return makeError(bind_detail::typeFailure("body", bind_detail::jsonTypeName(j), "object"));
    // A body of null is read as {}, so the rules still run. Static, because the reader keeps a
    // reference to it.
    static const bind_detail::InJson empty = bind_detail::InJson::object();
    bind_detail::JsonReader r{j.is_null() ? empty : j, "", {}};
    T::fields(out, r);
    if (!r.failure.empty()) return makeError(r.failure);
    return {};
}

// The URL query parameters.
template <class T> Status bindQuery(const Context& c, T& out) {
    bind_detail::ParamsReader r{c.queryParams(), {}};
    T::fields(out, r);
    if (!r.failure.empty()) return makeError(r.failure);
    return {};
}

// JSON when the request declares JSON; otherwise the form fields with the query parameters
// (a GET reads the query alone).
template <class T> Status bindByContentType(const Context& c, T& out) {
    if (c.method != "GET" && c.contentType() == "application/json") return bindJson(c, out);
    Params all = c.method == "GET" ? Params{} : c.formParams();
    // Query parameters go after the form fields, so a single value in the form wins over one in
    // the query, while a list gathers both.
    for (const auto& p : c.queryParams()) all.push_back(p);
    bind_detail::ParamsReader r{all, {}};
    T::fields(out, r);
    if (!r.failure.empty()) return makeError(r.failure);
    return {};
}

}  // namespace brivanta::http
