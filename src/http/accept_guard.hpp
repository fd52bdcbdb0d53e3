#pragma once
// Caps the connections served at once and keeps the server accepting when accept() fails.
// Included only by server.cpp (it needs RESTinio).
//
// RESTinio 0.6 drops its accept loop for good when an accept fails (EMFILE, ENFILE): the
// completion handler ignores the error and never asks for the next connection. The guard
// stands in for RESTinio's connection count limiter, so it sees every accept it starts and
// every connection that begins and ends; a watchdog re-arms an accept that has been pending
// while connections wait in the listen backlog, which is what a silently failed one looks like.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>

#include <restinio/connection_count_limiter.hpp>

namespace brivanta::http {

class AcceptGuard {
public:
    using Clock = std::chrono::steady_clock;
    using Callbacks = restinio::connection_count_limits::impl::acceptor_callback_iface_t;

    explicit AcceptGuard(size_t maxConnections) : max_(std::max<size_t>(1, maxConnections)) {}
    ~AcceptGuard() { stopWatchdog(); }

    // Called by the limiter below while the server is built.
    void attach(Callbacks* acceptor, size_t acceptSlots) {
        std::lock_guard lock(mutex_);
        acceptor_ = acceptor;
        slots_.assign(acceptSlots, Slot{});
    }
    void setListenFd(int fd) {
        std::lock_guard lock(mutex_);
        listenFd_ = fd;
    }

    void acceptNext(size_t index) {
        bool now = false;
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_.at(index);
            // The accept on this slot ended without a connection (refused or failed).
            if (slot.armed && !slot.connected) --armed_;
            slot = Slot{};
            if (closed_) return;
            if (armed_ + connections_ < max_) {
                slot.armed = true;
                slot.armedAt = Clock::now();
                ++armed_;
                now = true;
            } else {
                slot.waiting = true;
            }
        }
        if (now) acceptor_->call_accept_now(index);
    }

    // A connection was made from the accept in progress (called on the acceptor's strand
    // just before acceptNext of the same slot).
    void connectionOpened() {
        std::lock_guard lock(mutex_);
        ++connections_;
        for (Slot& slot : slots_)
            if (slot.armed && !slot.connected) {
                slot.connected = true;
                --armed_;
                break;
            }
    }

    void connectionClosed() {
        std::optional<size_t> resume;
        {
            std::lock_guard lock(mutex_);
            --connections_;
            if (closed_ || armed_ + connections_ >= max_) return;
            for (size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].waiting) {
                    slots_[i].waiting = false;
                    resume = i;
                    break;
                }
        }
        if (resume) acceptor_->schedule_next_accept_attempt(*resume);
    }

    size_t connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    // Checks every `period`; an accept pending longer than that while the backlog holds a
    // connection is re-armed, so after EMFILE the server retries at that pace.
    void startWatchdog(std::chrono::milliseconds period) {
        watchdog_ = std::thread([this, period] {
            std::unique_lock lock(mutex_);
            while (!stopping_) {
                wake_.wait_for(lock, period, [this] { return stopping_; });
                if (stopping_ || closed_ || listenFd_ < 0) continue;
                pollfd p{listenFd_, POLLIN, 0};
                bool backlog = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
                for (size_t i = 0; i < slots_.size(); ++i) {
                    Slot& slot = slots_[i];
                    bool stale = slot.armed && !slot.connected && Clock::now() - slot.armedAt > period;
                    slot.suspect = stale && backlog ? slot.suspect + 1 : 0;
                    // Twice in a row: a live accept would have taken the connection long ago.
                    if (slot.suspect >= 2) {
                        slot.suspect = 0;
                        slot.armedAt = Clock::now();
                        ++retries_;
                        acceptor_->schedule_next_accept_attempt(i);
                    }
                }
            }
        });
    }

    void stopWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
    }

    size_t retries() const {
        std::lock_guard lock(mutex_);
        return retries_;
    }

private:
    struct Slot {
        bool armed = false;      // an accept is in progress
        bool connected = false;  // it produced a connection; the slot re-arms next
        bool waiting = false;    // held back by the connection cap
        int suspect = 0;
        Clock::time_point armedAt;
    };

    const size_t max_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Callbacks* acceptor_ = nullptr;
    std::vector<Slot> slots_;
    size_t armed_ = 0, connections_ = 0, retries_ = 0;
    int listenFd_ = -1;
    bool closed_ = false, stopping_ = false;
    std::thread watchdog_;
};

// The guard being built into a server; RESTinio constructs the limiter with fixed arguments,
// so the server hands the guard over through this slot while it constructs the server.
inline thread_local AcceptGuard* guardUnderConstruction = nullptr;

// RESTinio's limiter interface, forwarded to the guard.
class GuardedLimiter {
public:
    GuardedLimiter(restinio::not_null_pointer_t<AcceptGuard::Callbacks> acceptor,
                   restinio::connection_count_limits::max_parallel_connections_t,
                   restinio::connection_count_limits::max_active_accepts_t slots)
        : guard_(guardUnderConstruction) {
        guard_->attach(acceptor, slots.value());
    }
    void increment_parallel_connections() noexcept { guard_->connectionOpened(); }
    void decrement_parallel_connections() noexcept { guard_->connectionClosed(); }
    void accept_next(std::size_t index) noexcept { guard_->acceptNext(index); }

private:
    AcceptGuard* guard_;
};

}  // namespace brivanta::http
