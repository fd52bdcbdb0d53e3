#pragma once
#include "files/oss.hpp"

namespace brivanta::response {

// The upload answer's data.
struct UploadFileResponse {
    model::Oss File;
    template <class S, class V> static void fields(S& s, V& v) { v("file", s.File); }
};

}  // namespace brivanta::response
