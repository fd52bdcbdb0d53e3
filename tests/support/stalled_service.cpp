/*
 * Listens on a loopback port and has one background thread accept connections into a list, where
 * they stay open and unread. The mutex guards that list between the thread and callers of
 * accepted(). close() stops the thread first and then releases the sockets.
 */
#include "support/stalled_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brivanta::test {

struct StalledService::Impl {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::vector<int> held;
    std::thread thread;

    void loop() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms timeout lets the loop see the stop flag even when no one connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            held.push_back(fd);  // read nothing, answer nothing
        }
    }
};

StalledService::StalledService() : impl_(std::make_unique<Impl>()) {
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(impl_->listener, 128) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("stalled service: cannot listen");
    impl_->port = ntohs(addr.sin_port);
    // Started last, once the listener is ready. The raw pointer stays valid because close() joins
    // the thread before Impl is destroyed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

StalledService::~StalledService() { close(); }

int StalledService::port() const { return impl_->port; }
std::string StalledService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Counts connections the thread has taken, so a client may be connected shortly before it shows
// here. After close() it is 0.
int StalledService::accepted() const {
    std::lock_guard lock(impl_->mutex);
    return int(impl_->held.size());
}

void StalledService::close() {
    // Only the first call does the work, so the destructor may follow an explicit close().
    if (impl_->stop.exchange(true)) return;
    // Joined before the listener is closed, so the thread cannot poll a descriptor that is gone.
    impl_->thread.join();
    ::close(impl_->listener);
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->held) ::close(fd);
    impl_->held.clear();
}

}  // namespace brivanta::test
