#pragma once
// The registry of named cron schedulers. Each scheduler holds any number of tasks, known by the
// entry id the scheduler gave them and by a task name. Every operation holds the one registry
// lock for its whole run; job runs do not take it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace brivanta::timer {

class Scheduler;

struct CronOptions {
    bool seconds = false;  // six fields, seconds first
};
using Option = std::function<void(CronOptions&)>;
// The parser with a seconds field in front.
Option WithSeconds();

// Something to run on a schedule.
class Job {
public:
    virtual ~Job() = default;
    virtual void Run() = 0;
};

struct task {
    int EntryId = 0;  // 0 when the add failed
    std::string Spec;
    std::string TaskName;
};

struct taskManager {
    std::shared_ptr<Scheduler> corn;
    std::map<int, task> tasks;  // by entry id
};

class Timer {
public:
    virtual ~Timer() = default;

    // Schedules `function` under the scheduler `cronName`, creating and starting the scheduler
    // on first use with `options` (an existing scheduler keeps the options it was made with).
    // The task is recorded even when the expression does not parse (entry id 0).
    virtual Result<int> AddTaskByFunc(const std::string& cronName, const std::string& spec,
                                      std::function<void()> function, const std::string& taskName,
                                      std::vector<Option> options = {}) = 0;
    // As AddTaskByFunc, with WithSeconds() added to the options.
    virtual Result<int> AddTaskByFuncWithSecond(const std::string& cronName, const std::string& spec,
                                                std::function<void()> function, const std::string& taskName,
                                                std::vector<Option> options = {}) = 0;
    virtual Result<int> AddTaskByJob(const std::string& cronName, const std::string& spec, std::shared_ptr<Job> job,
                                     const std::string& taskName, std::vector<Option> options = {}) = 0;
    virtual Result<int> AddTaskByJobWithSecond(const std::string& cronName, const std::string& spec,
                                               std::shared_ptr<Job> job, const std::string& taskName,
                                               std::vector<Option> options = {}) = 0;
    // Stops the scheduler and forgets it with its tasks.
    virtual void Clear(const std::string& cronName) = 0;
    // Stops every scheduler; they stay registered.
    virtual void Close() = 0;
    virtual std::pair<taskManager, bool> FindCron(const std::string& cronName) = 0;
    virtual std::map<std::string, taskManager> FindCronList() = 0;
    // Some task of that name (any one when several share it).
    virtual std::pair<task, bool> FindTask(const std::string& cronName, const std::string& taskName) = 0;
    virtual void RemoveTask(const std::string& cronName, int id) = 0;
    virtual void RemoveTaskByName(const std::string& cronName, const std::string& taskName) = 0;
    virtual void StartCron(const std::string& cronName) = 0;
    virtual void StopCron(const std::string& cronName) = 0;

    // The registry lock itself; the operations above take it too, so never call one while
    // holding it.
    virtual void Lock() = 0;
    virtual bool TryLock() = 0;
    virtual void Unlock() = 0;
};

// An empty registry. Destroying it stops every scheduler and waits for the job runs in
// progress, so that nothing a job uses goes away under it.
std::unique_ptr<Timer> NewTimerTask();

}  // namespace brivanta::timer
