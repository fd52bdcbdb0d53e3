#pragma once
// The answers the tests receive, kept for the contract check: with BRIVANTA_CONTRACT_DIR set,
// each answer is appended as one JSON line (the test, method, path, status, content type and
// body) to a file of this process there; scripts/check-contract checks them against the API
// document.
#include <string>

namespace brivanta::test {

struct TestResponse;

void logAnswer(const std::string& method, const std::string& url, const TestResponse& response);

}  // namespace brivanta::test
