#pragma once
// Texts about outside calls that may reach a log, an error or standard error: the keys and
// tokens a call carries are masked out of them first.
#include <initializer_list>
#include <string>
#include <string_view>

namespace brivanta::outside {

// A configured service host as the base of its URLs.
std::string withoutTrailingSlashes(std::string host);

// Every occurrence of each non-empty secret replaced by "***".
std::string maskSecrets(std::string text, std::initializer_list<std::string_view> secrets);

// A transport error of the HTTP client names the whole URL: the query of `url` becomes "***",
// then the secrets are masked wherever else they appear.
std::string maskedCallError(std::string text, const std::string& url, std::initializer_list<std::string_view> secrets);

// libcurl reports an answer that breaks off after its headers as a partial transfer: the
// answer came but could not be read.
bool brokeOffWhileReading(std::string_view error);

}  // namespace brivanta::outside
