// A JSON body bound into a request: whatever binds, written out and bound again, is the same
// request, and a body that does not bind fails with a text instead of throwing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "http/bind.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

struct Item {
    std::string name;
    int64_t count = 0;
    template <class S, class V> static void fields(S& s, V& v) { v("name", s.name); v("count", s.count); }
};

// Every kind of member that requests declare, with each rule.
struct Request {
    std::string id, note;
    int64_t amount = 0;
    int small = 0;
    int days = 0;
    bool flag = false;
    double ratio = 0;
    std::optional<int64_t> limit;
    std::vector<std::string> ids;
    std::vector<int64_t> numbers;
    Item item;
    std::vector<Item> items;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("note", s.note); v("amount", s.amount, fields::Min1);
        v("small", s.small); v("days", s.days, fields::Days); v("flag", s.flag); v("ratio", s.ratio);
        v("limit", s.limit); v("ids", s.ids); v("numbers", s.numbers); v("item", s.item); v("items", s.items);
    }
};

http::Context withBody(std::string body) {
    http::Context c;
    c.method = "POST";
    c.headers = {{"Content-Type", "application/json"}};
    c.body = std::move(body);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Request first;
    if (!http::bindJson(withBody(std::string(reinterpret_cast<const char*>(data), size)), first)) return 0;
    const std::string written = toJson(first).dump();
    std::string text;
    JsonText out(text);
    appendJson(out, first);
    fuzz::require(text == written, "the text writer writes the request as the tree writer does", text + "\n" + written);

    Request second;
    auto again = http::bindJson(withBody(written), second);
    fuzz::require(again.ok(), "a written request binds again", written);
    fuzz::require(toJson(second).dump() == written, "binding, writing and binding gives the same request", written);
    return 0;
}
