/*
 * Calls a function when a named file is rewritten or replaced, using a background thread that
 * polls an inotify descriptor and an eventfd. The constructor watches the file's directory and
 * starts the thread; loop gathers events through drain, lets them settle and runs the callback on
 * that thread. The destructor signals the eventfd and joins the thread, so the callback must not
 * destroy its own FileWatcher.
 */
#include "core/config_watcher.hpp"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace brivanta::core {

namespace {
constexpr int kDebounceMs = 50;
}

struct FileWatcher::Impl {
    std::string fileName;
    std::function<void()> onChange;
    int inotifyFd = -1;
    int stopFd = -1;
    std::atomic<bool> running{false};
    std::thread thread;

    // Reads pending events; returns a bit set: 1 = our file changed, 2 = our file was removed.
    int drain() {
        alignas(inotify_event) char buf[8192];
        int result = 0;
        for (;;) {
            ssize_t n = read(inotifyFd, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (ev->len > 0 && fileName == ev->name) {
                    if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) result |= 1;
                    if (ev->mask & IN_DELETE) result |= 2;
                }
                // ev->len counts the name with its padding, so this step lands exactly on the next
                // record.
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return result;
    }

    void loop() {
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) break;
            // Each further event restarts the 50 ms wait below: events at 0, 30 and 70 ms lead to
            // one callback at about 120 ms.
            int seen = drain();
            // Let a burst (truncate + write + close, or write temp + rename) settle.
            while (poll(fds, 2, kDebounceMs) > 0 && !fds[1].revents) seen |= drain();
            if (fds[1].revents) break;
            if (seen & 2) break;  // the file is gone: stop watching for good
            if (seen & 1) onChange();
        }
        running = false;
    }
};

FileWatcher::FileWatcher(std::string path, std::function<void()> onChange) : impl_(new Impl) {
    std::filesystem::path p(path);
    impl_->fileName = p.filename().string();
    std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
    impl_->onChange = std::move(onChange);
    impl_->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    impl_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->inotifyFd < 0 || impl_->stopFd < 0) return;
    // Watching the directory catches a save by rename, which puts a new inode under the name and
    // would escape a watch on the old file.
    if (inotify_add_watch(impl_->inotifyFd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0)
        return;
    // Set before the thread starts; set afterwards, it could overwrite the false that loop stores
    // on leaving.
    impl_->running = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

FileWatcher::~FileWatcher() {
    if (impl_->stopFd >= 0) {
        uint64_t one = 1;
        (void)!write(impl_->stopFd, &one, sizeof one);
    }
    // The join comes before the closes, or loop could still be polling a closed descriptor.
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->inotifyFd >= 0) close(impl_->inotifyFd);
    if (impl_->stopFd >= 0) close(impl_->stopFd);
}

bool FileWatcher::active() const { return impl_->running; }

}  // namespace brivanta::core
