#pragma once
// What the daily care reminder did, run after run, for the metrics page.
#include <cstdint>

namespace brivanta::core {

class MetricsText;

void recordReminderRun(uint64_t reminded, uint64_t skipped, uint64_t failed);
// The run in progress so far, after each batch.
void recordReminderProgress(uint64_t reminded, uint64_t skipped, uint64_t failed);
void writeReminderRuns(MetricsText& out);

}  // namespace brivanta::core
