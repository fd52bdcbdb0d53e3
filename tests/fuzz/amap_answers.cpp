// AMap's answers: any body is read or refused without a fault, and an answer whose status is
// not "1" never reads as an address or a weather report. Members are found as the decoder finds
// them: the exact key first, else one that differs only in case ("Status").
#include <memory>
#include <string>

#include "clients/outside_json.hpp"
#include "core/current_config.hpp"
#include "location/point2code.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

bool errorAnswer(const std::string& body) {
    Json answer = Json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return false;
    const Json* status = outside::findMember(answer, "status");
    return !status || *status != Json("1");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    core::setConfig(std::make_shared<config::Config>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const bool refused = errorAnswer(body);
    auto address = location::RegeoOf(body);
    fuzz::require(!refused || !address, "a refused lookup never reads as an address", body);
    for (const char* kind : {"base", "all"}) {
        auto weather = location::WeatherOf(body, kind);
        fuzz::require(!refused || !weather, "a refused lookup never reads as a weather report", body);
    }
    return 0;
}
