#pragma once
// Blocking HTTP client for tests (libcurl). Never follows redirects, never uses a proxy, sends
// only the headers given (no default Content-Type). Safe to use from several threads.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brivanta::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestResponse {
    long status = 0;     // 0: the request failed, see error
    HeaderList headers;  // final answer's headers in arrival order
    std::string body;
    std::string error;

    // Header by name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON; throws when it is not JSON.
    nlohmann::json json() const;
    // The envelope's "msg"; else what came instead, so that it never equals an expected message.
    std::string message() const;
};

struct MultipartFile {
    std::string name;      // form field name
    std::string filename;
    std::string content;
    std::string contentType = "application/octet-stream";
};

class TestHttp {
public:
    // A url starting with '/' is appended to baseUrl.
    explicit TestHttp(std::string baseUrl = {});
    ~TestHttp();
    TestHttp(const TestHttp&) = delete;
    TestHttp& operator=(const TestHttp&) = delete;

    TestResponse get(const std::string& url, const HeaderList& headers = {});
    TestResponse post(const std::string& url, const std::string& body, const HeaderList& headers = {});
    // Serialised body with Content-Type: application/json.
    TestResponse postJson(const std::string& url, const nlohmann::json& body, HeaderList headers = {});
    TestResponse request(const std::string& method, const std::string& url, const std::string& body = {},
                         const HeaderList& headers = {});
    // multipart/form-data POST with plain fields and files.
    TestResponse postMultipart(const std::string& url, const HeaderList& fields,
                               const std::vector<MultipartFile>& files, const HeaderList& headers = {});

    std::chrono::milliseconds timeout{30000};

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::test
