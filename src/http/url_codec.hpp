#pragma once
#include <string>
#include <string_view>

#include "http/context.hpp"

namespace brivanta::http {

// Percent-decoding as in query strings and urlencoded forms ('+' is a blank).
std::string decodeQueryComponent(std::string_view text);
// "a=1&b=2&a=3" into ordered pairs; pieces without '=' get an empty value.
Params parseQueryString(std::string_view text);
// Splits a multipart/form-data body into its fields and files; false if it does not parse.
bool parseMultipartForm(std::string_view body, std::string_view contentTypeHeader, Params& fields,
                        std::vector<FormFile>& files);

}  // namespace brivanta::http
