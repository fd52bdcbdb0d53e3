#include "core/background_tasks.hpp"

#include <exception>

#include "core/logger.hpp"

namespace brivanta::core {

BackgroundTasks::BackgroundTasks(size_t threads) {
    for (size_t i = 0; i < std::max<size_t>(1, threads); ++i) threads_.emplace_back([this] { serve(); });
}

BackgroundTasks::~BackgroundTasks() { stop(); }

void BackgroundTasks::run(std::string name, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back({std::move(name), std::move(task)});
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
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void BackgroundTasks::serve() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued has run
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        try {
            task.work();
        } catch (const std::exception& e) {
            log::error(task.name + " failed", {log::err(e.what())});
        } catch (...) {
            log::error(task.name + " failed", {log::err("unknown fault")});
        }
        std::lock_guard lock(mutex_);
        --running_;
    }
}

size_t BackgroundTasks::queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

size_t BackgroundTasks::running() {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace brivanta::core
