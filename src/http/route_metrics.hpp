#pragma once
// What the server answered on one route: requests by method and status, how long they took,
// and how many carried the failure code of the envelope. Bumped on every request, so relaxed
// atomics and no allocation.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/metrics_text.hpp"

namespace brivanta::http {

class RouteMetrics {
public:
    RouteMetrics(std::string route, std::string method) : route_(std::move(route)), method_(std::move(method)) {}

    void record(int status, bool failureEnvelope, double seconds);
    bool used() const { return requests_.load(std::memory_order_relaxed) > 0; }
    const std::string& route() const { return route_; }

    // The samples of the three families (requests, durations, failures), each written by the
    // caller after its family line.
    void writeRequests(core::MetricsText& out) const;
    void writeDuration(core::MetricsText& out) const;
    void writeFailures(core::MetricsText& out) const;

private:
    static constexpr int kLowestStatus = 100, kStatuses = 500;
    std::string route_, method_;
    std::array<std::atomic<uint64_t>, kStatuses> byStatus_{};
    std::atomic<uint64_t> requests_{0}, failures_{0};
    core::LatencyHistogram duration_;
};

}  // namespace brivanta::http
