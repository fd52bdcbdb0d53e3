#include "core/internal/day_file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/internal/entry_encoder.hpp"

namespace brivanta::log::internal {
namespace fs = std::filesystem;
namespace {

Error sysError(std::string_view op, const fs::path& path, int err) {
    return makeError(std::string(op) + " " + path.string() + ": " + std::strerror(err));
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Other level writers sweep the same tree at the same time, so an entry that vanished
// under us counts as already removed.
Status sweep(const fs::path& dir, const timespec& cutoff) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return makeError("open " + dir.string() + ": " + ec.message());
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& child = it->path();
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return sysError("lstat", child, errno);
        }
        if (!S_ISDIR(st.st_mode)) continue;
        if (before(st.st_mtim, cutoff)) {
            std::error_code rm;
            fs::remove_all(child, rm);
            if (rm && rm != std::errc::no_such_file_or_directory)
                return makeError("remove " + child.string() + ": " + rm.message());
            continue;
        }
        if (auto s = sweep(child, cutoff); !s) return s;
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return makeError("read " + dir.string() + ": " + ec.message());
    return {};
}

}  // namespace

Status sweepOldDirectories(const fs::path& director, int64_t days,
                           std::chrono::system_clock::time_point now) {
    if (days <= 0) return {};
    // Calendar days in local time, so a daylight-saving change moves the cut-off with it.
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    if (days > 10'000'000) return {};  // nothing on this machine is that old
    tm.tm_mday -= static_cast<int>(days);
    tm.tm_isdst = -1;
    std::time_t cut;
    {
        // mktime re-reads the zone under a libc lock that thread checkers cannot see.
        static std::mutex mktimeMutex;
        std::lock_guard lock(mktimeMutex);
        cut = std::mktime(&tm);
    }
    if (cut == static_cast<std::time_t>(-1)) return {};
    auto sub = now - std::chrono::system_clock::from_time_t(secs);
    timespec cutoff{cut, static_cast<long>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(sub).count())};
    return sweep(director, cutoff);
}

DayFileWriter::DayFileWriter(fs::path director, std::string levelWord, int64_t retentionDays,
                             Clock clock)
    : director_(std::move(director)),
      fileName_(std::move(levelWord) + ".log"),
      retentionDays_(retentionDays),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

Status DayFileWriter::write(std::string_view line) { return write(line, clock_()); }

Status DayFileWriter::write(std::string_view line, std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    fs::path dayDir = director_ / formatLocalDate(now);
    std::error_code ec;
    fs::create_directories(dayDir, ec);
    if (ec) return {};  // no place to write: the entry is dropped without complaint
    // An empty director would make the sweep walk the working directory; never do that.
    if (retentionDays_ > 0 && !director_.empty()) {
        if (auto s = sweepOldDirectories(director_, retentionDays_, now); !s) return s;
    }
    fs::path file = dayDir / fileName_;
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return sysError("open", file, errno);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return sysError("write", file, err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return sysError("close", file, errno);
    return {};
}

}  // namespace brivanta::log::internal
