/*
 * Counts answers with relaxed atomics and writes the totals as samples; the counters move one by
 * one, so a write running meanwhile can find a request in one family and not yet in another.
 */
#include "http/route_metrics.hpp"

namespace brivanta::http {

void RouteMetrics::record(int status, bool failureEnvelope, double seconds) {
    requests_.fetch_add(1, std::memory_order_relaxed);
    // Status 404 lands at index 304. A status outside 100 to 599 has no slot, yet still counts in
    // the total and the duration.
    if (status >= kLowestStatus && status < kLowestStatus + kStatuses)
        byStatus_[size_t(status - kLowestStatus)].fetch_add(1, std::memory_order_relaxed);
    if (failureEnvelope) failures_.fetch_add(1, std::memory_order_relaxed);
    duration_.observe(seconds);
}

void RouteMetrics::writeRequests(core::MetricsText& out) const {
    for (int i = 0; i < kStatuses; ++i) {
        uint64_t n = byStatus_[size_t(i)].load(std::memory_order_relaxed);
        // Skips statuses not answered so far, which keeps up to 500 empty samples per route out of
        // the output.
        if (n == 0) continue;
        const std::string status = std::to_string(kLowestStatus + i);
        out.sample("brivanta_http_requests_total", {{"route", route_}, {"method", method_}, {"status", status}}, n);
    }
}

void RouteMetrics::writeDuration(core::MetricsText& out) const {
    duration_.write(out, "brivanta_http_request_duration_seconds", {{"route", route_}, {"method", method_}});
}

void RouteMetrics::writeFailures(core::MetricsText& out) const {
    out.sample("brivanta_http_failure_answers_total", {{"route", route_}, {"method", method_}},
               failures_.load(std::memory_order_relaxed));
}

}  // namespace brivanta::http
