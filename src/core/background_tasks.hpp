#pragma once
// Work that follows a request without delaying its answer (the content check of a new post):
// a few threads of their own, a bounded queue, and an orderly stop that finishes what was
// queued, or what fits before a deadline.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivanta::core {

class BackgroundTasks {
public:
    using Clock = std::chrono::steady_clock;

    // Tasks that wait at most; what does not fit is dropped (logged once until the queue has
    // room again, and counted): work that must happen is found again by a sweep.
    static constexpr size_t kMaxQueued = 1000;

    explicit BackgroundTasks(size_t threads, size_t maxQueued = kMaxQueued);
    ~BackgroundTasks();  // stop()

    // Queues `task`; `name` labels its failure in the log ("<name> failed"). A task that throws
    // is logged and the threads go on. After stop() nothing is queued any more (logged). The
    // task runs under the request id of the caller, so its log lines name the request.
    void run(std::string name, std::function<void()> task);
    // Runs what is queued, then ends the threads. Safe to call twice.
    void stop();
    // Takes no more tasks and runs what is queued until `deadline`; what has not started by then
    // is dropped (logged with its count: work that must happen has to be found again at the next
    // start). True when every thread has ended; false when a task was still running at the
    // deadline: its thread is left to the end of the process, which should not wait for it.
    bool stopBy(Clock::time_point deadline);
    // Whether a stop has begun: long tasks end early when it has.
    bool stopping();

    // Tasks waiting for a thread, tasks running now, and tasks dropped because the queue was full.
    size_t queued();
    size_t running();
    size_t dropped();

private:
    struct Task {
        std::string name;
        std::function<void()> work;
        std::string requestId;
    };
    void serve();
    void joinThreads();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;  // a task ended
    std::deque<Task> queue_;
    bool stopping_ = false;
    bool full_ = false;  // the last task offered did not fit
    size_t running_ = 0, dropped_ = 0;
    const size_t maxQueued_;
    std::vector<std::thread> threads_;
};

}  // namespace brivanta::core
