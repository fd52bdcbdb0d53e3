#pragma once
// One cron scheduler: a thread that sleeps until the next fire time and starts each due job on
// a thread of its own, so that a long job run never delays another job or the timing.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/timer/schedule.hpp"

namespace brivanta::timer {

class JobRuns;

class Scheduler {
public:
    struct Entry {
        int id = 0;
        std::optional<Clock::time_point> next;  // empty while stopped, or when it never fires again
    };

    // `runs` counts the job runs in progress, so that an owner can wait for them.
    Scheduler(bool withSeconds, std::shared_ptr<JobRuns> runs);
    ~Scheduler();  // Stop(); job runs already started go on
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The entry id (from 1 up, never reused); an error when the expression does not parse.
    Result<int> Add(std::string_view spec, std::function<void()> job);
    void Remove(int id);  // an unknown id changes nothing
    void Start();         // no effect while running
    void Stop();          // stops the timing; a job run already started finishes
    bool Running() const;
    std::vector<Entry> Entries() const;

private:
    struct State;
    void loop();
    std::unique_ptr<State> state_;
    bool withSeconds_;
    std::shared_ptr<JobRuns> runs_;
};

// The job runs in progress of one or more schedulers.
class JobRuns {
public:
    // Runs `job` on a new thread; a job that throws is logged and the thread ends.
    void launch(std::function<void()> job);
    // Returns once no run is in progress.
    void wait();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_ = makeShared();
    static std::shared_ptr<Shared> makeShared();
};

}  // namespace brivanta::timer
