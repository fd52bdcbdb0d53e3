#pragma once
// Metrics for the people who run the server, written in the Prometheus text exposition format
// (version 0.0.4): counters and histograms that the hot paths bump with relaxed atomics, and
// the writer that turns them into text when a scraper asks.
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace brivanta::core {

using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

class MetricsText {
public:
    // The # HELP and # TYPE lines of a family; its samples follow.
    void family(std::string_view name, std::string_view type, std::string_view help);
    void sample(std::string_view name, Labels labels, double value);
    void sample(std::string_view name, Labels labels, uint64_t value);
    void sample(std::string_view name, uint64_t value) { sample(name, {}, value); }

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    void labels(Labels labels, std::string_view extraName = {}, std::string_view extraValue = {});
    friend class LatencyHistogram;
    std::string text_;
};

// Durations in seconds, in buckets from a millisecond to ten seconds.
class LatencyHistogram {
public:
    static constexpr std::array<double, 12> kBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,   0.25,   0.5,   1,    2.5,   10};
    void observe(double seconds);
    // The _bucket, _sum and _count samples of `name` (the family line is the caller's).
    void write(MetricsText& out, std::string_view name, Labels labels) const;

private:
    std::array<std::atomic<uint64_t>, kBounds.size() + 1> counts_{};  // the last one: above every bound
    std::atomic<uint64_t> sumMicros_{0};
};

}  // namespace brivanta::core
