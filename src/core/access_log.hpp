#pragma once
// The access log: one JSON line per answered request, in director/YYYY-MM-DD/access.log beside
// the application log's level files (and swept out with them). Requests only hand their entry
// over; a thread of its own formats and appends them in batches, so that serving never waits
// on the disk.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/address_blocks.hpp"

namespace brivanta::log::internal { class DayFileWriter; }

namespace brivanta::core {

// One answered request.
struct AccessEntry {
    std::chrono::system_clock::time_point time;  // when it arrived
    std::string method;  // empty: the parser refused the request before reading it
    // The pattern of the route that served it; empty when none did (404s, redirects). Viewed,
    // not copied: the text must outlive the log.
    std::string_view route;
    int status = 0;
    int envelopeCode = -1;  // -1: the answer carries no envelope
    double seconds = 0;     // from arrival to answer
    uint64_t bytes = 0;     // of the answer's body
    std::string userId;     // empty: no verified caller
    std::string requestId;
    IpAddress client;
};

// The entry's line, ending with a line feed:
// {"time":"2026-12-16T08:30:00.123+08:00","method":"POST","route":"/api/plant/completeTask",
//  "status":200,"code":200,"duration":0.0042,"bytes":97,"userId":"…","requestId":"…",
//  "client":"203.0.113.7"}
// method, route, code and userId are null when absent; duration is in seconds.
std::string accessLine(const AccessEntry& entry);

class AccessLog {
public:
    // Entries waiting for the writer at most; more are dropped (counted, and said once in the
    // application log) while the disk does not keep up.
    static constexpr size_t kMaxPending = 100000;

    AccessLog(std::filesystem::path director, int64_t retentionDays);
    // Writes what is pending, then ends the writer.
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void add(AccessEntry entry);
    // Returns once every entry added before the call is in its file.
    void flush();
    size_t dropped() const;

private:
    void serve();
    void writeBatch(const std::vector<AccessEntry>& batch);

    std::unique_ptr<log::internal::DayFileWriter> file_;
    mutable std::mutex mutex_;
    std::condition_variable ready_, written_;
    std::vector<AccessEntry> pending_, writing_;  // swapped, so both keep their capacity
    uint64_t added_ = 0, done_ = 0;
    size_t dropped_ = 0;
    bool full_ = false, stopping_ = false;
    std::thread writer_;
};

}  // namespace brivanta::core
