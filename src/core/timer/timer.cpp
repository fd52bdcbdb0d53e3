/*
 * Keeps named crons, each a Scheduler plus a table of its tasks by entry id, behind one mutex. The
 * AddTask methods end in add, which creates the cron on first use of its name, registers the
 * function and starts the timing. The schedulers share one JobRuns, so the destructor can stop
 * them and then wait for the jobs still running. The mutex does not nest: a thread that took it
 * through Lock must call Unlock before it uses the methods that lock for themselves.
 */
#include "core/timer/timer.hpp"

#include <mutex>

#include "core/timer/scheduler.hpp"

namespace brivanta::timer {

Option WithSeconds() {
    return [](CronOptions& o) { o.seconds = true; };
}

namespace {

class timer final : public Timer {
public:
    // Stop first, wait second: with the timing still on, new runs could start after the wait.
    // Destroying the timer from one of its own jobs would wait for ever, since that run is counted
    // too.
    ~timer() override {
        Close();
        runs_->wait();
    }

    Result<int> AddTaskByFunc(const std::string& cronName, const std::string& spec, std::function<void()> function,
                              const std::string& taskName, std::vector<Option> options) override {
        return add(cronName, spec, std::move(function), taskName, std::move(options));
    }
    Result<int> AddTaskByFuncWithSecond(const std::string& cronName, const std::string& spec,
                                        std::function<void()> function, const std::string& taskName,
                                        std::vector<Option> options) override {
        // Goes last, so it wins over a caller's option that clears seconds.
        options.push_back(WithSeconds());
        return add(cronName, spec, std::move(function), taskName, std::move(options));
    }
    Result<int> AddTaskByJob(const std::string& cronName, const std::string& spec, std::shared_ptr<Job> job,
                             const std::string& taskName, std::vector<Option> options) override {
        return add(cronName, spec, runner(std::move(job)), taskName, std::move(options));
    }
    Result<int> AddTaskByJobWithSecond(const std::string& cronName, const std::string& spec, std::shared_ptr<Job> job,
                                       const std::string& taskName, std::vector<Option> options) override {
        options.push_back(WithSeconds());
        return add(cronName, spec, runner(std::move(job)), taskName, std::move(options));
    }

    void Clear(const std::string& cronName) override {
        std::lock_guard lock(mutex_);
        auto it = cronList_.find(cronName);
        if (it == cronList_.end()) return;
        // Stopped explicitly, because a copy handed out by FindCron may keep the Scheduler alive
        // after the erase.
        it->second.corn->Stop();
        cronList_.erase(it);
    }
    void Close() override {
        std::lock_guard lock(mutex_);
        // The crons stay listed, so StartCron can start them again. Stop joins the timing thread
        // while mutex_ is held, which cannot deadlock because that thread never takes mutex_; jobs
        // run on threads of their own.
        for (auto& [name, manager] : cronList_) manager.corn->Stop();
    }
    std::pair<taskManager, bool> FindCron(const std::string& cronName) override {
        std::lock_guard lock(mutex_);
        auto it = cronList_.find(cronName);
        if (it == cronList_.end()) return {taskManager{}, false};
        return {it->second, true};
    }
    std::map<std::string, taskManager> FindCronList() override {
        std::lock_guard lock(mutex_);
        return cronList_;
    }
    std::pair<task, bool> FindTask(const std::string& cronName, const std::string& taskName) override {
        std::lock_guard lock(mutex_);
        return findTask(cronName, taskName);
    }
    void RemoveTask(const std::string& cronName, int id) override {
        std::lock_guard lock(mutex_);
        auto it = cronList_.find(cronName);
        if (it == cronList_.end()) return;
        it->second.corn->Remove(id);
        it->second.tasks.erase(id);
    }
    void RemoveTaskByName(const std::string& cronName, const std::string& taskName) override {
        // No lock is held here, as both calls take the mutex themselves.
        auto [found, ok] = FindTask(cronName, taskName);
        if (!ok) return;
        RemoveTask(cronName, found.EntryId);
    }
    void StartCron(const std::string& cronName) override {
        std::lock_guard lock(mutex_);
        if (auto it = cronList_.find(cronName); it != cronList_.end()) it->second.corn->Start();
    }
    void StopCron(const std::string& cronName) override {
        std::lock_guard lock(mutex_);
        if (auto it = cronList_.find(cronName); it != cronList_.end()) it->second.corn->Stop();
    }

    void Lock() override { mutex_.lock(); }
    bool TryLock() override { return mutex_.try_lock(); }
    void Unlock() override { mutex_.unlock(); }

private:
    static std::function<void()> runner(std::shared_ptr<Job> job) {
        // The closure shares ownership of the job, keeping it alive for as long as the entry may
        // run it. A null job gives an entry that fires and does nothing.
        return [job = std::move(job)] {
            if (job) job->Run();
        };
    }

    Result<int> add(const std::string& cronName, const std::string& spec, std::function<void()> function,
                    const std::string& taskName, std::vector<Option> options) {
        std::lock_guard lock(mutex_);
        auto it = cronList_.find(cronName);
        if (it == cronList_.end()) {
            // Options count only when the name is new. A later add to the same cron keeps its
            // field count, so a cron made with five fields refuses a six-field spec even through
            // the WithSecond methods.
            CronOptions settings;
            for (const auto& option : options)
                if (option) option(settings);
            taskManager manager{std::make_shared<Scheduler>(settings.seconds, runs_), {}};
            it = cronList_.emplace(cronName, std::move(manager)).first;
        }
        taskManager& manager = it->second;
        auto id = manager.corn->Add(spec, std::move(function));
        // No effect on a running cron, but one halted by StopCron or Close runs again after an
        // add.
        manager.corn->Start();
        const int entryId = id ? *id : 0;
        manager.tasks[entryId] = task{entryId, spec, taskName};
        return id;
    }

    // The caller must hold mutex_. Task names need not be unique: the first match in the table's
    // order is returned, as a copy.
    std::pair<task, bool> findTask(const std::string& cronName, const std::string& taskName) const {
        auto it = cronList_.find(cronName);
        if (it == cronList_.end()) return {task{}, false};
        for (const auto& [id, t] : it->second.tasks)
            if (t.TaskName == taskName) return {t, true};
        return {task{}, false};
    }

    std::mutex mutex_;
    std::map<std::string, taskManager> cronList_;
    std::shared_ptr<JobRuns> runs_ = std::make_shared<JobRuns>();
};

}  // namespace

std::unique_ptr<Timer> NewTimerTask() { return std::make_unique<timer>(); }

}  // namespace brivanta::timer
