/*
 * Builds Prometheus text in one growing string, each sample being a name, optional labels, a value
 * and a line feed. Histograms count each observation in a single bucket through relaxed atomics
 * and add the buckets up only when written. The caller writes the family header before its
 * samples.
 */
#include "core/metrics_text.hpp"

#include <cmath>
#include <fmt/format.h>

namespace brivanta::core {

namespace {

// Label values escape backslash, double quote and line feed; nothing else.
void appendEscaped(std::string& out, std::string_view value) {
    for (char ch : value) {
        if (ch == '\\') out += "\\\\";
        else if (ch == '"') out += "\\\"";
        else if (ch == '\n') out += "\\n";
        else out += ch;
    }
}

std::string number(double value) {
    // fmt would print "inf" and "nan", while the exposition format spells them +Inf, -Inf and NaN.
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (std::isnan(value)) return "NaN";
    return fmt::format("{}", value);
}

}  // namespace

void MetricsText::family(std::string_view name, std::string_view type, std::string_view help) {
    fmt::format_to(std::back_inserter(text_), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

void MetricsText::labels(Labels labels, std::string_view extraName, std::string_view extraValue) {
    // Without labels the braces are left out altogether. The extra label comes last, which is how
    // a histogram adds "le" to the caller's own labels.
    if (labels.size() == 0 && extraName.empty()) return;
    text_ += '{';
    bool first = true;
    auto add = [&](std::string_view name, std::string_view value) {
        if (!first) text_ += ',';
        first = false;
        text_ += name;
        text_ += "=\"";
        appendEscaped(text_, value);
        text_ += '"';
    };
    for (const auto& [name, value] : labels) add(name, value);
    if (!extraName.empty()) add(extraName, extraValue);
    text_ += '}';
}

void MetricsText::sample(std::string_view name, Labels labels, double value) {
    text_ += name;
    this->labels(labels);
    text_ += ' ';
    text_ += number(value);
    text_ += '\n';
}

void MetricsText::sample(std::string_view name, Labels labels, uint64_t value) {
    text_ += name;
    this->labels(labels);
    fmt::format_to(std::back_inserter(text_), " {}\n", value);
}

void LatencyHistogram::observe(double seconds) {
    // Finds the first bound not below the value: 0.003 lands at index 2 (0.005), and exactly 0.005
    // does too, since "le" is inclusive. Anything above 10 ends at index 12, the extra slot.
    size_t i = 0;
    while (i < kBounds.size() && seconds > kBounds[i]) ++i;
    counts_[i].fetch_add(1, std::memory_order_relaxed);
    // The sum is held in whole microseconds so that an integer add suffices: 0.5 adds 500000. A
    // negative duration adds nothing here but is still counted in the first bucket.
    sumMicros_.fetch_add(uint64_t(std::max(0.0, seconds) * 1e6), std::memory_order_relaxed);
}

void LatencyHistogram::write(MetricsText& out, std::string_view name, Labels labels) const {
    const std::string bucket = std::string(name) + "_bucket";
    // Stored counts of 2, 1 and 0 are printed as 2, 3 and 3. The final total also serves as
    // _count, so it equals the +Inf bucket even while observe runs in other threads.
    uint64_t cumulative = 0;
    for (size_t i = 0; i <= kBounds.size(); ++i) {
        cumulative += counts_[i].load(std::memory_order_relaxed);
        out.text_ += bucket;
        out.labels(labels, "le", i < kBounds.size() ? number(kBounds[i]) : "+Inf");
        fmt::format_to(std::back_inserter(out.text_), " {}\n", cumulative);
    }
    out.sample(std::string(name) + "_sum", labels, double(sumMicros_.load(std::memory_order_relaxed)) / 1e6);
    out.sample(std::string(name) + "_count", labels, cumulative);
}

}  // namespace brivanta::core
