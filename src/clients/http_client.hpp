#pragma once
// Outbound HTTP over libcurl. One process-wide shared client (InitHttpClient / shared()) with
// fixed limits; callers that need other limits build a Client of their own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace brivanta::httpclient {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string_view payload() const { return bodyView ? *bodyView : std::string_view(body); }

    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // Sent instead of `body` when set, without a copy (a large upload); the bytes must live
    // until send returns.
    std::optional<std::string_view> bodyView;
    // Overrides the client's whole-request limit for this call; zero: no whole-request limit.
    std::optional<std::chrono::milliseconds> timeout;
    // Whom the call goes to, for the metrics: "wechat", "baidu", "amap" or "object_store".
    std::string_view service = "other";
};

struct Response {
    long status = 0;
    Headers headers;
    std::string body;
    // First header with this name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Every call has a connect limit and a low-speed limit; the whole-request and header-wait
// limits may be switched off (zero) by clients whose transfers are long but keep moving
// (large uploads), which the low-speed limit still ends when the other side stalls.
struct Options {
    std::chrono::milliseconds totalTimeout{20000};
    std::chrono::milliseconds connectTimeout{10000};
    // A transfer that moves fewer than lowSpeedBytes a second for lowSpeedTime is aborted.
    long lowSpeedBytes = 1024;
    std::chrono::seconds lowSpeedTime{30};
    std::chrono::seconds keepAlive{30};
    std::chrono::milliseconds tlsHandshakeTimeout{5000};
    std::chrono::milliseconds responseHeaderTimeout{15000};
    int maxIdleTotal = 100;
    int maxIdlePerHost = 10;
    int maxConnsPerHost = 20;
    std::chrono::seconds idleTimeout{30};
    bool acceptCompressed = true;
};

class Client {
public:
    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Safe to call from many threads at once. A transport failure (no connection, time limit)
    // is an error; any HTTP status is a response.
    Result<Response> send(const Request& request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Creates the shared client on the first call; later calls do nothing. Thread-safe.
void InitHttpClient();
// The shared client (created on first use).
Client& shared();

// Initialises libcurl once per process; every user of libcurl calls it before its first handle.
void ensureCurlGlobalInit();

// Percent-encodes every byte but the RFC 3986 unreserved ones (and '/' when keepSlash).
std::string urlEncode(std::string_view text, bool keepSlash = false);

}  // namespace brivanta::httpclient
