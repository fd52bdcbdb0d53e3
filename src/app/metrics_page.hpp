#pragma once
// The /metrics page: every figure of the server in the Prometheus text format.
#include <memory>
#include <string>

namespace brivanta::http { class Dispatcher; class Server; }

namespace brivanta::app {

struct Services;

struct MetricsSources {
    std::shared_ptr<const http::Dispatcher> dispatcher;  // the public routes
    const http::Server* server = nullptr;
    Services* services = nullptr;
};

std::string renderMetrics(const MetricsSources& sources);

}  // namespace brivanta::app
