// Stored times: any text is read or refused without a fault, a time read back is written as
// the same text, and every time the server writes reads back as itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "db/value.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

// The text in the stored form: date and time to the second, then six fraction digits.
std::string canonical(const std::string& text) {
    std::string out = text.substr(0, 19);
    out[10] = ' ';
    std::string fraction;
    if (text.size() > 20 && text[19] == '.')
        for (size_t i = 20; i < text.size() && fraction.size() < 6 && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            fraction += text[i];
    fraction.resize(6, '0');
    return out + "." + fraction;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "CST-8", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Year 1 to 9999, to the microsecond.
    const int64_t micros = in.ConsumeIntegralInRange<int64_t>(-62135596800000000, 253402300799999999);
    const db::Time t{std::chrono::microseconds(micros)};
    const std::string stored = db::formatStored(t);
    fuzz::require(db::parseStored(stored) == t, "a stored time reads back as itself", stored);
    (void)db::formatRfc3339(t);
    (void)db::formatLocal(t);

    const std::string text = in.ConsumeRemainingBytesAsString();
    if (auto read = db::parseStored(text)) {
        const std::string again = db::formatStored(*read);
        fuzz::require(again == canonical(text), "a time read back is written as the text it was read from",
                      text + "\n" + again);
    }
    (void)db::parseLocal(text);
    return 0;
}
