#pragma once
// Work that follows a request without delaying its answer (the content check of a new post):
// a few threads of their own, a queue, and an orderly stop that finishes what was queued.
#include <condition_variable>
#include <cstddef>
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivanta::core {

class BackgroundTasks {
public:
    explicit BackgroundTasks(size_t threads);
    ~BackgroundTasks();  // stop()

    // Queues `task`; `name` labels its failure in the log ("<name> failed"). A task that throws
    // is logged and the threads go on. After stop() nothing is queued any more (logged).
    void run(std::string name, std::function<void()> task);
    // Runs what is queued, then ends the threads. Safe to call twice.
    void stop();

    // Tasks waiting for a thread, and tasks running now.
    size_t queued();
    size_t running();

private:
    struct Task {
        std::string name;
        std::function<void()> work;
    };
    void serve();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    size_t running_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace brivanta::core
