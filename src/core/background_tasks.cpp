/*
 * Runs queued functions on a fixed set of threads. run() appends a task under the mutex and wakes
 * one thread; serve() takes tasks from the front and runs them unlocked, counted in running_.
 * stop() lets the queue drain and joins, while stopBy() waits on idle_ up to a deadline and joins
 * only if no task is still running.
 */
#include "core/background_tasks.hpp"

#include <exception>
#include <utility>

#include "core/logger.hpp"
#include "core/request_id.hpp"

namespace brivanta::core {

// Both numbers are raised to at least one: with no thread nothing would run, and with no room
// every task would be dropped.
BackgroundTasks::BackgroundTasks(size_t threads, size_t maxQueued) : maxQueued_(std::max<size_t>(1, maxQueued)) {
    for (size_t i = 0; i < std::max<size_t>(1, threads); ++i) threads_.emplace_back([this] { serve(); });
}

BackgroundTasks::~BackgroundTasks() { stop(); }

void BackgroundTasks::run(std::string name, std::function<void()> task) {
    {
        std::unique_lock lock(mutex_);
        if (!stopping_ && queue_.size() >= maxQueued_) {
            ++dropped_;
            const bool first = !std::exchange(full_, true);
            lock.unlock();
            if (first)
                log::warn("background queue full: tasks are dropped until it has room",
                          {log::field("task", name), log::field("queued", maxQueued_)});
            return;
        }
        if (!stopping_) {
            full_ = false;
            // The request id is read here, on the caller's thread, because the task runs on
            // another one.
            queue_.push_back({std::move(name), std::move(task), std::string(currentRequestId())});
            ready_.notify_one();
            return;
        }
    }
    log::warn("background task dropped: the process is stopping", {log::field("task", name)});
}

void BackgroundTasks::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    joinThreads();
}

bool BackgroundTasks::stopBy(Clock::time_point deadline) {
    size_t dropped = 0;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        ready_.notify_all();
        // An empty queue is not enough, as the last task may still be running.
        idle_.wait_until(lock, deadline, [&] { return queue_.empty() && running_ == 0; });
        dropped = queue_.size();
        // Emptied under the lock, so threads that wake later find nothing to start and end. These
        // tasks are not added to dropped_, which counts a full queue only.
        queue_.clear();
        if (running_ > 0) {
            log::warn("background tasks still running at the end of the shutdown grace period",
                      {log::field("running", int64_t(running_)), log::field("dropped", int64_t(dropped))});
            // The threads stay joinable, so a later stop(), the destructor's included, waits for
            // the running task.
            return false;
        }
    }
    if (dropped > 0)
        log::warn("background tasks dropped at the end of the shutdown grace period",
                  {log::field("dropped", int64_t(dropped))});
    joinThreads();
    return true;
}

bool BackgroundTasks::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void BackgroundTasks::joinThreads() {
    // The joinable test makes a second stop() pass over threads already joined.
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void BackgroundTasks::serve() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued has run (or was dropped)
            task = std::move(queue_.front());
            queue_.pop_front();
            // Raised under the same lock as the pop, so stopBy() cannot see an empty queue and no
            // running task while this one is in hand.
            ++running_;
        }
        // Outlives the try block, so the failure lines below carry the request id too.
        RequestIdScope scope(task.requestId);
        // An exception that left the thread's function would terminate the process.
        try {
            task.work();
        } catch (const std::exception& e) {
            log::error(task.name + " failed", {log::err(e.what())});
        } catch (...) {
            log::error(task.name + " failed", {log::err("unknown fault")});
        }
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }
}

size_t BackgroundTasks::queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

size_t BackgroundTasks::dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
}

size_t BackgroundTasks::running() {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace brivanta::core
