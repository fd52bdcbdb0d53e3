#pragma once
#include "files/oss.hpp"

namespace brivanta::files {

// The upload answer's data.
struct UploadFileResponse {
    Oss File;
    template <class S, class V> static void fields(S& s, V& v) { v("file", s.File); }
};

}  // namespace brivanta::files
