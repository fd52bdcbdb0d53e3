/*
 * Builds one page of figures, read at the moment of the call. renderMetrics owns a single
 * MetricsText and passes it by reference from writer to writer, some of them below and some
 * belonging to the dispatcher, the rate limits, the outside calls and the reminder runs. The
 * writers append to it, so the order of the calls is the order of the page. Each family written
 * here is declared with its type and help text before its samples, and both must use the same
 * name.
 */
#include "app/metrics_page.hpp"

#include "app/services.hpp"
#include "clients/outside_calls.hpp"
#include "clients/redis_client.hpp"
#include "core/metrics_text.hpp"
#include "core/process_stats.hpp"
#include "core/rate_limits.hpp"
#include "core/reminder_runs.hpp"
#include "db/database.hpp"
#include "http/dispatcher.hpp"
#include "http/server.hpp"

namespace brivanta::app {

namespace {

void writeDatabase(core::MetricsText& out, const db::Database& database) {
    // One poolStats() result feeds all five figures below, so they come from the same call.
    const auto pool = database.poolStats();
    out.family("brivanta_db_connections", "gauge", "Database sessions of the pool, by state.");
    // In use and idle are two samples of one family, told apart by the state label, so that a
    // query can sum them to the sessions open.
    out.sample("brivanta_db_connections", {{"state", "in_use"}}, uint64_t(pool.inUse));
    out.sample("brivanta_db_connections", {{"state", "idle"}}, uint64_t(pool.idle));
    out.family("brivanta_db_waiting", "gauge", "Callers waiting for a database session.");
    out.sample("brivanta_db_waiting", uint64_t(pool.waiting));
    out.family("brivanta_db_statement_errors_total", "counter", "Statements that failed.");
    out.sample("brivanta_db_statement_errors_total", pool.statementErrors);
    out.family("brivanta_db_wait_timeouts_total", "counter", "Callers that waited too long for a database session.");
    out.sample("brivanta_db_wait_timeouts_total", pool.waitsTimedOut);
}

void writeRedis(core::MetricsText& out, const clients::RedisClient* redis) {
    out.family("brivanta_redis_errors_total", "counter", "Redis commands that failed or drew an error reply.");
    // The client is null when Redis could not be reached at start; the counter is then written as
    // 0, so the series is still there.
    out.sample("brivanta_redis_errors_total", redis ? redis->stats().errors : 0);
}

void writeBackground(core::MetricsText& out, core::BackgroundTasks& background) {
    out.family("brivanta_background_tasks", "gauge", "Work that follows a request, by state.");
    // Queued and running are read by separate calls, so a task that starts between the two can be
    // counted in both.
    out.sample("brivanta_background_tasks", {{"state", "queued"}}, uint64_t(background.queued()));
    out.sample("brivanta_background_tasks", {{"state", "running"}}, uint64_t(background.running()));
    out.family("brivanta_background_dropped_total", "counter", "Tasks dropped because the queue was full.");
    out.sample("brivanta_background_dropped_total", uint64_t(background.dropped()));
}

void writeProcess(core::MetricsText& out) {
    const auto process = core::readProcessStats();
    out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    out.sample("process_resident_memory_bytes", process.residentBytes);
    out.family("process_open_fds", "gauge", "Number of open file descriptors.");
    out.sample("process_open_fds", process.openDescriptors);
    out.family("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.");
    out.sample("process_start_time_seconds", {}, process.startTimeSeconds);
}

}  // namespace

// The dispatcher, the server, the services and their database are dereferenced unchecked, so the
// caller must have set them; only the Redis client may be null.
std::string renderMetrics(const MetricsSources& sources) {
    core::MetricsText out;
    sources.dispatcher->writeMetrics(out);
    out.family("brivanta_http_requests_in_flight", "gauge", "Requests received and not yet answered.");
    out.sample("brivanta_http_requests_in_flight", uint64_t(sources.server->requestsInFlight()));
    writeDatabase(out, *sources.services->database);
    writeRedis(out, sources.services->redis.get());
    httpclient::writeOutsideCalls(out);
    writeBackground(out, sources.services->background);
    sources.services->limits.writeMetrics(out);
    core::writeReminderRuns(out);
    writeProcess(out);
    return out.take();
}

}  // namespace brivanta::app
