// The recognition service's answer: any body is read or refused without a fault, and an answer
// that carries an error_code always reads as a refusal.
#include <string>

#include "property.hpp"
#include "recognition/recognition_decode.hpp"

using namespace brivanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto decoded = recognition::decodeAnswer(body);
    Json answer = Json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return 0;
    auto code = answer.find("error_code");
    if (code != answer.end() && !code->is_null())
        fuzz::require(decoded.refusal.has_value(), "an answer with an error_code is a refusal", body);
    return 0;
}
