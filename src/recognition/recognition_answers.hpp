#pragma once
// The recognition service's answer as read, and the data of the recognition route.
#include <cstdint>
#include <optional>
#include <vector>

#include "recognition/classify_record.hpp"

namespace brivanta::recognition {

struct PlantRecognitionResponse {
    uint64_t LogId = 0;
    std::optional<std::vector<ResultItem>> Result;  // null when the answer holds no list
    template <class S, class V> static void fields(S& s, V& v) { v("log_id", s.LogId); v("result", s.Result); }
};

}  // namespace brivanta::recognition
