#pragma once
// The id that ties every log line to the request that caused it: set by the HTTP front for the
// thread that serves a request, carried into the background work the request queues.
#include <string>
#include <string_view>

namespace brivanta::core {

// The id of the request the calling thread works for; empty outside any request.
std::string_view currentRequestId();

// Makes `id` the calling thread's request id until the scope ends, then restores the one
// before. The text must outlive the scope.
class RequestIdScope {
public:
    explicit RequestIdScope(std::string_view id);
    ~RequestIdScope();
    RequestIdScope(const RequestIdScope&) = delete;
    RequestIdScope& operator=(const RequestIdScope&) = delete;

private:
    std::string_view previous_;
};

// A fresh id: 11 characters of URL-safe base64, never the same twice in one process, and
// unlikely to meet one of another process (each draws a random start).
std::string newRequestId();

// Longest id taken from a request.
inline constexpr size_t kMaxRequestIdLength = 128;

// Whether an id sent with a request may be used: 1 to kMaxRequestIdLength characters, each a
// letter, a digit or one of - _ . : + = / @ (what proxies generate: UUIDs, hex, base64), so
// that it cannot break a log line or an answer header.
bool acceptableRequestId(std::string_view id);

}  // namespace brivanta::core
