#pragma once
// Binding that answers its own failure: the binding error's text after a route's prefix, with
// no log line.
#include <string>
#include <string_view>

#include "http/bind.hpp"
#include "http/envelope.hpp"

namespace brivanta::http {

// The JSON body into `out`; false once the failure is answered.
template <class T> bool bindJsonOrAnswer(Context& c, T& out, std::string_view prefix = {}) {
    auto st = bindJson(c, out);
    if (!st) response::FailWithMsg(c, std::string(prefix) + st.error().message);
    return st.ok();
}

}  // namespace brivanta::http
