#pragma once
// The listener for the people who run the server: liveness, readiness and metrics on an
// address of their own (loopback by default), never on the public port.
#include <memory>
#include <string>

#include "app/metrics_page.hpp"
#include "app/readiness.hpp"
#include "core/result.hpp"

namespace brivanta::http { class Server; }

namespace brivanta::app {

class AdminListener {
public:
    // `address` is "host:port" (an IPv6 host in brackets).
    static Result<std::unique_ptr<AdminListener>> start(const std::string& address, MetricsSources sources,
                                                        std::shared_ptr<Readiness> readiness);
    ~AdminListener();

    uint16_t port() const { return port_; }
    // Readiness answers 503 from now on; the listener keeps serving until it is destroyed.
    void drain() { readiness_->drain(); }

private:
    AdminListener() = default;
    std::shared_ptr<Readiness> readiness_;
    std::unique_ptr<http::Server> server_;
    uint16_t port_ = 0;
};

}  // namespace brivanta::app
