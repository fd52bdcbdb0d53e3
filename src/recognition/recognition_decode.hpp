#pragma once
// Decoding the recognition service's answer into its records. Like a lenient JSON reader, a
// member of the wrong kind is skipped and reported while the rest is still read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "recognition/recognition_answers.hpp"

namespace brivanta::recognition {

struct DecodedAnswer {
    PlantRecognitionResponse answer;  // whatever could be read
    std::optional<std::string> failure;      // the first decoding fault
    // "error_code=..., error_msg=...": the service refused the call (bad token, quota).
    std::optional<std::string> refusal;
};

DecodedAnswer decodeAnswer(std::string_view body);

// The candidates of a JSON list into `out`; the first fault, if any.
std::optional<std::string> decodeItems(const Json& list, std::vector<ResultItem>& out);

}  // namespace brivanta::recognition
