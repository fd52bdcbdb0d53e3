/*
 * Keeps one fixed table of counters and durations, a row for each service, which recordCall fills
 * and writeOutsideCalls prints as metrics. No lock ties a counter to its histogram, so a page
 * written during a call's recording may show the one without the other.
 */
#include "clients/outside_calls.hpp"

#include <array>
#include <atomic>
#include <cstdint>

#include "core/metrics_text.hpp"

namespace brivanta::httpclient {

namespace {

// "other" must stay last, because serviceIndex falls back to the last place.
constexpr std::array<std::string_view, 5> kServices{"wechat", "baidu", "amap", "object_store", "other"};
// In the order of CallOutcome, whose value is the index: Timeout is 2 and so "timeout".
constexpr std::array<std::string_view, 4> kOutcomes{"ok", "http_error", "timeout", "failed"};

struct ServiceCalls {
    std::array<std::atomic<uint64_t>, kOutcomes.size()> byOutcome{};
    core::LatencyHistogram duration;
};

std::array<ServiceCalls, kServices.size()>& calls() {
    // Built on first use, which the language makes safe between threads.
    static std::array<ServiceCalls, kServices.size()> record;
    return record;
}

size_t serviceIndex(std::string_view service) {
    for (size_t i = 0; i + 1 < kServices.size(); ++i)
        if (kServices[i] == service) return i;
    return kServices.size() - 1;
}

}  // namespace

void recordCall(std::string_view service, CallOutcome outcome, double seconds) {
    ServiceCalls& record = calls()[serviceIndex(service)];
    // Relaxed order is enough, as no other data is read on the strength of this count.
    record.byOutcome[size_t(outcome)].fetch_add(1, std::memory_order_relaxed);
    record.duration.observe(seconds);
}

void writeOutsideCalls(core::MetricsText& out) {
    out.family("brivanta_outside_calls_total", "counter", "Calls to outside services, by service and outcome.");
    // Combinations never seen are written as 0, so all 5 x 4 = 20 series exist from the first page
    // on.
    for (size_t s = 0; s < kServices.size(); ++s)
        for (size_t o = 0; o < kOutcomes.size(); ++o)
            out.sample("brivanta_outside_calls_total", {{"service", kServices[s]}, {"outcome", kOutcomes[o]}},
                       calls()[s].byOutcome[o].load(std::memory_order_relaxed));
    out.family("brivanta_outside_call_duration_seconds", "histogram", "Duration of calls to outside services.");
    for (size_t s = 0; s < kServices.size(); ++s)
        calls()[s].duration.write(out, "brivanta_outside_call_duration_seconds", {{"service", kServices[s]}});
}

}  // namespace brivanta::httpclient
