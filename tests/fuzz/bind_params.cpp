// Query and urlencoded-form binding: whatever binds, written as a query and bound again, is the
// same request; a form body binds as the same text in the query would; text that is not UTF-8
// never reaches a request.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clients/http_client.hpp"
#include "core/json.hpp"
#include "http/bind.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

// The members here are flat, since a name=value pair carries one scalar. A list is a repeated
// name, and there is no nested object as a JSON body would have.
struct Request {
    std::string id, note;
    int64_t amount = 0;
    int days = 0;
    bool flag = false;
    double ratio = 0;
    std::optional<int64_t> limit;
    std::vector<std::string> ids;
    std::vector<int64_t> numbers;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("note", s.note); v("amount", s.amount, fields::Min1);
        v("days", s.days, fields::Days); v("flag", s.flag); v("ratio", s.ratio); v("limit", s.limit);
        v("ids", s.ids); v("numbers", s.numbers);
    }
};

// Serves as the visitor V that Request::fields calls once per member, so the names written are the
// names bound. The rule argument is accepted but unused: values reach the writer after binding has
// applied it.
struct QueryWriter {
    std::string out;
    template <class M> void operator()(const char* name, const M& m, fields::Rule = fields::None) {
        // A list becomes its name repeated: ids holding 1 and 2 gives ids=1&ids=2. An empty list
        // writes nothing.
        if constexpr (fields::IsVector<M>::value) {
            for (const auto& item : m) add(name, item);
        } else if constexpr (fields::IsOptional<M>::value) {
            // An unset optional leaves no trace, while a set zero is written as limit=0, which
            // keeps the two apart when bound again.
            if (m) add(name, *m);
        } else {
            add(name, m);
        }
    }
    template <class T> void add(const char* name, const T& value) {
        if (!out.empty()) out += '&';
        out += std::string(name) + "=" + httpclient::urlEncode(text(value));
    }
    template <class T> static std::string text(const T& v) {
        // bool has to be split off before the numeric branch, because std::to_chars has a deleted
        // overload for it.
        if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else {
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, so ratio survives the round trip. No terminator is written; r.ptr marks the
            // end.
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, r.ptr);
        }
    }
};

std::string queryOf(const Request& r) {
    QueryWriter w;
    Request::fields(r, w);
    return w.out;
}

Status bound(const std::string& query, Request& out) {
    http::Context c;
    c.method = "GET";
    c.rawQuery = query;
    return http::bindQuery(c, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Request first;
    const bool ok = bound(input, first).ok();

    http::Context form;
    form.method = "POST";
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
    form.body = input;
    Request fromForm;
    const bool formOk = http::bindByContentType(form, fromForm).ok();
    fuzz::require(ok == formOk, "a form binds as its text in the query does", input);
    if (!ok) return 0;
    // Invalid UTF-8 would make a plain dump throw. The replace handler lets this comparison
    // finish, so bad text is reported by the checks below.
    fuzz::require(toJson(fromForm).dump(-1, ' ', false, Json::error_handler_t::replace) ==
                      toJson(first).dump(-1, ' ', false, Json::error_handler_t::replace),
                  "a form binds as its text in the query does", input);
    for (const auto* text : {&first.id, &first.note})
        fuzz::require(isUtf8(*text), "bound text is UTF-8", input);
    for (const auto& text : first.ids) fuzz::require(isUtf8(text), "bound text is UTF-8", input);

    const std::string written = queryOf(first);
    Request second;
    fuzz::require(bound(written, second).ok(), "a written request binds again", input + "\n" + written);
    // The comparison is between written texts, which also covers list order and unset optionals
    // without an operator== on Request.
    fuzz::require(queryOf(second) == written, "binding, writing and binding gives the same request",
                  input + "\n" + written);
    return 0;
}
