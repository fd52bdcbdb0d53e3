/*
 * Fires cron jobs from one timing thread per Scheduler. Add, Remove and Stop change State under
 * its mutex and signal changed; loop sleeps on that condition until the earliest next time, hands
 * the due jobs to JobRuns and works out when they fire again. JobRuns gives each run a detached
 * thread and counts it, so Stop ends only the timing, and JobRuns::wait is what covers the runs.
 * Jobs added before Start have no next time until Start sets it.
 */
#include "core/timer/scheduler.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/logger.hpp"

namespace brivanta::timer {

struct JobRuns::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

std::shared_ptr<JobRuns::Shared> JobRuns::makeShared() { return std::make_shared<Shared>(); }

void JobRuns::launch(std::function<void()> job) {
    {
        // Counted before the thread exists, so a wait that follows launch cannot see zero too
        // early.
        std::lock_guard lock(shared_->mutex);
        ++shared_->running;
    }
    // The thread holds its own reference to the counter, as it may outlive the JobRuns. An
    // exception leaving a thread function would end the process, hence the catch-all.
    std::thread([shared = shared_, job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            log::error("cron job failed", {log::err(e.what())});
        } catch (...) {
            log::error("cron job failed", {log::err("unknown fault")});
        }
        std::lock_guard lock(shared->mutex);
        if (--shared->running == 0) shared->idle.notify_all();
    }).detach();
}

// Must not be called from a job: its own run is still counted, so the count would never reach
// zero.
void JobRuns::wait() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return shared_->running == 0; });
}

struct Scheduler::State {
    struct Job {
        Schedule schedule;
        std::function<void()> run;
        std::optional<Clock::time_point> next;
    };
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<int, Job> jobs;
    int lastId = 0;
    bool running = false;
    std::thread thread;
};

Scheduler::Scheduler(bool withSeconds, std::shared_ptr<JobRuns> runs)
    : state_(std::make_unique<State>()), withSeconds_(withSeconds), runs_(std::move(runs)) {}

Scheduler::~Scheduler() { Stop(); }

Result<int> Scheduler::Add(std::string_view spec, std::function<void()> job) {
    auto schedule = ParseSchedule(spec, withSeconds_);
    if (!schedule) return schedule.error();
    std::lock_guard lock(state_->mutex);
    const int id = ++state_->lastId;
    State::Job& added = state_->jobs[id] = State::Job{*schedule, std::move(job), std::nullopt};
    if (state_->running) added.next = added.schedule.Next(Clock::now());
    state_->changed.notify_all();
    return id;
}

void Scheduler::Remove(int id) {
    std::lock_guard lock(state_->mutex);
    if (state_->jobs.erase(id)) state_->changed.notify_all();
}

void Scheduler::Start() {
    std::lock_guard lock(state_->mutex);
    if (state_->running) return;
    state_->running = true;
    const auto now = Clock::now();
    for (auto& [id, job] : state_->jobs) job.next = job.schedule.Next(now);
    state_->thread = std::thread([this] { loop(); });
}

void Scheduler::Stop() {
    std::thread ended;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->running) return;
        state_->running = false;
        for (auto& [id, job] : state_->jobs) job.next.reset();
        // Moved out here and joined after the lock is released, because loop needs the mutex to
        // see running false and return.
        ended = std::move(state_->thread);
        state_->changed.notify_all();
    }
    if (ended.joinable()) ended.join();
}

bool Scheduler::Running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

std::vector<Scheduler::Entry> Scheduler::Entries() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Entry> out;
    for (const auto& [id, job] : state_->jobs) out.push_back(Entry{id, job.next});
    return out;
}

void Scheduler::loop() {
    std::unique_lock lock(state_->mutex);
    while (state_->running) {
        std::optional<Clock::time_point> earliest;
        for (const auto& [id, job] : state_->jobs)
            if (job.next && (!earliest || *job.next < *earliest)) earliest = job.next;
        if (!earliest) {
            state_->changed.wait(lock);
            continue;
        }
        // Woken early by a change, or by the clock: look again either way.
        if (state_->changed.wait_until(lock, *earliest) == std::cv_status::no_timeout) continue;
        const auto now = Clock::now();
        for (auto& [id, job] : state_->jobs) {
            // If Stop got in during the wake-up, the next times are already reset and nothing
            // fires.
            if (!job.next || *job.next > now) continue;
            runs_->launch(job.run);
            // Worked out from now, not from the time just due, so firings missed during a delay
            // collapse into one. A job still running is started again when its time comes, so its
            // runs can overlap.
            job.next = job.schedule.Next(now);
        }
    }
}

}  // namespace brivanta::timer
