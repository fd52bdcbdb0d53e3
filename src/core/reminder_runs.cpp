/*
 * Keeps process-wide counts of reminder runs in atomics and writes them out as metrics. Two sets
 * sit side by side in one Tally: totals that grow by a whole run's counts at a time, and figures
 * for a single run that each progress call overwrites. Neither recording function touches the
 * other's set, so a run reaches the totals only through recordReminderRun.
 */
#include "core/reminder_runs.hpp"

#include <atomic>

#include "core/metrics_text.hpp"

namespace brivanta::core {

namespace {

struct Tally {
    std::atomic<uint64_t> runs{0}, reminded{0}, skipped{0}, failed{0};
    // The run in progress (or the last one), batch by batch.
    std::atomic<uint64_t> runReminded{0}, runSkipped{0}, runFailed{0};
};

// The function-local static is built once, even when two threads make the first call together.
Tally& tally() {
    static Tally t;
    return t;
}

}  // namespace

void recordReminderRun(uint64_t reminded, uint64_t skipped, uint64_t failed) {
    Tally& t = tally();
    t.runs.fetch_add(1, std::memory_order_relaxed);
    t.reminded.fetch_add(reminded, std::memory_order_relaxed);
    t.skipped.fetch_add(skipped, std::memory_order_relaxed);
    t.failed.fetch_add(failed, std::memory_order_relaxed);
}

// Takes the run's counts so far, not the batch's own: store replaces, so calls with 50 and then
// 120 reminded leave 120.
void recordReminderProgress(uint64_t reminded, uint64_t skipped, uint64_t failed) {
    Tally& t = tally();
    t.runReminded.store(reminded, std::memory_order_relaxed);
    t.runSkipped.store(skipped, std::memory_order_relaxed);
    t.runFailed.store(failed, std::memory_order_relaxed);
}

void writeReminderRuns(MetricsText& out) {
    // Each value is loaded on its own, so a page written during an update may mix old and new
    // counts.
    const Tally& t = tally();
    out.family("brivanta_reminder_runs_total", "counter", "Runs of the daily care reminder.");
    out.sample("brivanta_reminder_runs_total", t.runs.load(std::memory_order_relaxed));
    out.family("brivanta_reminder_users_total", "counter", "Users the care reminder reached, skipped or failed.");
    out.sample("brivanta_reminder_users_total", {{"outcome", "reminded"}}, t.reminded.load(std::memory_order_relaxed));
    out.sample("brivanta_reminder_users_total", {{"outcome", "skipped"}}, t.skipped.load(std::memory_order_relaxed));
    out.sample("brivanta_reminder_users_total", {{"outcome", "failed"}}, t.failed.load(std::memory_order_relaxed));
    out.family("brivanta_reminder_run_users", "gauge", "Users the care reminder run in progress (or the last) has done so far.");
    out.sample("brivanta_reminder_run_users", {{"outcome", "reminded"}}, t.runReminded.load(std::memory_order_relaxed));
    out.sample("brivanta_reminder_run_users", {{"outcome", "skipped"}}, t.runSkipped.load(std::memory_order_relaxed));
    out.sample("brivanta_reminder_run_users", {{"outcome", "failed"}}, t.runFailed.load(std::memory_order_relaxed));
}

}  // namespace brivanta::core
