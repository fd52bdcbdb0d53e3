/*
 * Turns answered requests into JSON lines and appends them to day files from a single background
 * thread. add() puts an entry in pending_ under the mutex; serve() swaps that list with writing_,
 * formats and writes it unlocked, then advances done_. flush() waits until done_ reaches the value
 * added_ had when it was called; dropped entries count in neither, so they cannot hold it up. The
 * destructor sets stopping_, and the thread ends once nothing is pending.
 */
#include "core/access_log.hpp"

#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <utility>

#include "core/internal/day_file_writer.hpp"
#include "core/internal/entry_encoder.hpp"
#include "core/json_text.hpp"
#include "core/logger.hpp"

namespace brivanta::core {

namespace {

// RFC 3339 in local time, to the millisecond, with the zone's offset.
std::string timeText(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // tm_gmtoff is in seconds east of UTC, so 19800 becomes 330 minutes and prints as +05:30.
    const long offset = tm.tm_gmtoff / 60;
    char buf[48];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03d%c%02ld:%02ld", int(ms < 0 ? ms + 1000 : ms), offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return buf;
}

void optionalText(JsonText& out, std::string_view text) {
    if (text.empty()) out.null();
    else out.text(text);
}

}  // namespace

std::string accessLine(const AccessEntry& e) {
    std::string line;
    line.reserve(256);
    JsonText out(line);
    out.raw("{");
    // The time has to stay the first key, because writeBatch() cuts the day out of the line at a
    // fixed position.
    out.key("time", true);
    out.text(timeText(e.time));
    out.key("method", false);
    optionalText(out, e.method);
    out.key("route", false);
    optionalText(out, e.route);
    out.key("status", false);
    out.integer(e.status);
    out.key("code", false);
    if (e.envelopeCode < 0) out.null();
    else out.integer(e.envelopeCode);
    out.key("duration", false);
    out.raw(fmt::format("{:.6f}", e.seconds));  // whatever the locale
    out.key("bytes", false);
    out.unsignedInteger(e.bytes);
    out.key("userId", false);
    optionalText(out, e.userId);
    out.key("requestId", false);
    optionalText(out, e.requestId);
    out.key("client", false);
    out.text(e.client.text());
    out.raw("}\n");
    return line;
}

AccessLog::AccessLog(std::filesystem::path director, int64_t retentionDays)
    : file_(std::make_unique<log::internal::DayFileWriter>(std::move(director), "access", retentionDays)) {
    // Started in the body, when every other member is built, since serve() uses them at once.
    writer_ = std::thread([this] { serve(); });
}

AccessLog::~AccessLog() {
    {
        // Set under the mutex: otherwise the writer could test the flag, miss the notification and
        // then sleep for good.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    writer_.join();
}

void AccessLog::add(AccessEntry entry) {
    std::unique_lock lock(mutex_);
    // The batch being written is not counted here, so up to twice kMaxPending entries can be in
    // memory.
    if (pending_.size() >= kMaxPending) {
        ++dropped_;
        // Only the first drop of a run logs; the next accepted entry clears full_ and arms the
        // warning again.
        const bool first = !std::exchange(full_, true);
        lock.unlock();
        if (first) log::warn("access log falls behind: its entries are dropped until it catches up");
        return;
    }
    full_ = false;
    // The writer sleeps only with nothing pending: one wake-up per batch, not per request.
    const bool wake = pending_.empty();
    pending_.push_back(std::move(entry));
    ++added_;
    lock.unlock();
    if (wake) ready_.notify_one();
}

void AccessLog::flush() {
    std::unique_lock lock(mutex_);
    const uint64_t target = added_;
    written_.wait(lock, [&] { return done_ >= target; });
}

size_t AccessLog::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void AccessLog::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, and everything is written
        // writing_ was cleared after the last batch, so this leaves pending_ empty and the next
        // add() sends a wake-up.
        writing_.swap(pending_);
        lock.unlock();
        writeBatch(writing_);
        const size_t n = writing_.size();
        writing_.clear();
        lock.lock();
        // Counts entries whose write failed too, so flush() returns even when the disk refuses
        // them.
        done_ += n;
        written_.notify_all();
    }
}

// One append per day the batch spans (a batch may cross midnight).
void AccessLog::writeBatch(const std::vector<AccessEntry>& batch) {
    std::string text, day;
    std::chrono::system_clock::time_point dayTime;
    auto append = [&] {
        if (text.empty()) return;
        // A failed append is reported on stderr and not retried: the text is cleared either way
        // and the batch goes on.
        if (auto st = file_->write(text, dayTime); !st) {
            std::fprintf(stderr, "%s access log write error: %s\n",
                         log::internal::formatLocalTime(std::chrono::system_clock::now()).c_str(),
                         st.error().message.c_str());
            std::fflush(stderr);
        }
        text.clear();
    };
    for (const AccessEntry& e : batch) {
        std::string line = accessLine(e);
        std::string_view lineDay = std::string_view(line).substr(9, 10);  // {"time":"YYYY-MM-DD
        if (lineDay != day) {
            // Must run before dayTime changes, as the lambda reads it by reference. Days that
            // alternate in a batch, such as 16, 17, 16, cost three appends.
            append();
            day = lineDay;
            dayTime = e.time;
        }
        text += line;
    }
    append();
}

}  // namespace brivanta::core
