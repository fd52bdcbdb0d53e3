#pragma once
// An HTTP/1.1 server on loopback that stands in for an outside service (WeChat, Baidu, AMap,
// Tencent COS) in tests: canned or computed answers per method and path, every request recorded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivanta::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;  // upper case, as sent
    std::string path;    // without the query, not decoded
    std::string query;   // raw text after '?'
    std::multimap<std::string, std::string> params;  // decoded query parameters
    HeaderList headers;
    std::string body;
    std::uint64_t connectionId = 0;  // same id: same TCP connection

    // Header by name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // First query parameter with this name.
    std::optional<std::string> param(const std::string& name) const;
};

struct FakeResponse {
    int status = 200;
    std::string contentType = "application/json";
    HeaderList headers;
    std::string body;
};

class FakeService {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    explicit FakeService(std::size_t threads = 4);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT"

    // Answers method + path (exact match; method "*" matches any). A later call replaces an
    // earlier one for the same method and path. Anything unmatched gets 404. A handler that
    // throws gets 500 with the exception text.
    void on(std::string method, std::string path, Handler handler);
    void reply(std::string method, std::string path, FakeResponse response);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    void clear();

    // Sleep for use inside handlers; returns early when the service shuts down.
    void delay(std::chrono::milliseconds duration);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::test
