// The JSON text writer writes what the tree writer does, byte for byte, for any text (invalid
// UTF-8 included) and any integer; the UTF-8 checks of binding, of the data layer and of the
// JSON library agree on every text.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "db/text_rules.hpp"
#include "http/bind.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

std::string treeDump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool libraryAccepts(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int64_t signedNumber = in.ConsumeIntegral<int64_t>();
    const uint64_t unsignedNumber = in.ConsumeIntegral<uint64_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();

    std::string written;
    JsonText out(written);
    out.raw("[");
    out.text(text);
    out.raw(",");
    out.integer(signedNumber);
    out.raw(",");
    out.unsignedInteger(unsignedNumber);
    out.raw(",{");
    out.key(text, true);
    out.boolean(true);
    out.raw("}]");
    Json tree = Json::array({text, signedNumber, unsignedNumber, Json::object({{text, true}})});
    fuzz::require(written == treeDump(tree), "the text writer writes what the tree writer does", written);
    fuzz::require(!Json::parse(written, nullptr, false).is_discarded(), "written JSON parses", written);

    const bool hasNul = text.find('\0') != std::string::npos;
    const bool bindAccepts = isUtf8(text);
    const bool storeAccepts = db::refuseText(text).empty();
    fuzz::require(bindAccepts == libraryAccepts(text), "binding and the JSON library agree on UTF-8", text);
    fuzz::require(storeAccepts == (bindAccepts && !hasNul), "the data layer refuses what binding refuses, and NUL", text);
    if (bindAccepts) {
        size_t points = 0;
        for (unsigned char ch : text) points += (ch & 0xC0) != 0x80;
        fuzz::require(characterCount(text) == points, "characters are counted by code point", text);
    }
    return 0;
}
