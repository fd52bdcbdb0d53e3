// Configuration files: any text is decoded into the settings or refused with a message,
// without a fault.
#include <string>

#include "core/config_decode.hpp"
#include "property.hpp"

using namespace brivanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto doc = config::parseDocument(text);
    if (!doc) return 0;
    config::Config settings;
    (void)config::decode(*doc, settings);
    return 0;
}
