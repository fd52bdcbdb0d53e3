#pragma once
// The object stores answer errors as small XML documents; only single elements are read.
#include <string>

namespace brivanta::upload {

// Text of the first <name>...</name> in the body; empty when there is none.
inline std::string xmlElement(const std::string& body, const std::string& name) {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    auto start = body.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    auto end = body.find(close, start);
    return end == std::string::npos ? std::string() : body.substr(start, end - start);
}

}  // namespace brivanta::upload
