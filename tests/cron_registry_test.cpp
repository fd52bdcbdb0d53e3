// The cron registry: schedulers by name, their tasks, stop, start and clear, the lock, and a
// job that fires once a second in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/timer/scheduler.hpp"
#include "core/timer/timer.hpp"

using namespace brivanta;
using namespace std::chrono_literals;

namespace {

// The body for tasks whose runs do not matter, only their registration.
void nothing() {}

// A job object for the calls that take one instead of a function. The count is atomic because runs
// may happen off the test's thread.
class Counter : public timer::Job {
public:
    void Run() override { ++runs; }
    std::atomic<int> runs{0};
};

// Polls `done` until it holds, for at most a minute (a loaded machine runs late, never early).
bool waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    // The condition is tried before the clock, so one that already holds returns at once without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// False for an unknown name as well as for a stopped scheduler; a test that must tell them apart
// also asks FindCron.
bool running(timer::Timer& registry, const std::string& name) {
    auto [manager, found] = registry.FindCron(name);
    return found && manager.corn->Running();
}

}  // namespace

TEST(CronRegistry, TasksAddedUnderOneNameShareOneScheduler) {
    auto registry = timer::NewTimerTask();
    auto first = registry->AddTaskByFunc("daily", "0 8 * * *", nothing, "one");
    auto job = std::make_shared<Counter>();
    auto second = registry->AddTaskByJob("daily", "@hourly", job, "two");
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    // Ids of accepted tasks are above 0, which keeps them apart from the 0 recorded for a spec
    // that failed.
    EXPECT_GT(*first, 0);
    EXPECT_EQ(registry->FindCronList().size(), 1u);
    auto [manager, found] = registry->FindCron("daily");
    ASSERT_TRUE(found);
    EXPECT_TRUE(manager.corn->Running());
    ASSERT_EQ(manager.tasks.size(), 2u);
    // Tasks are keyed by the entry id that adding returned, and keep the spec as it was written.
    EXPECT_EQ(manager.tasks.at(*second).Spec, "@hourly");
    EXPECT_EQ(manager.tasks.at(*second).TaskName, "two");
    auto [task, hasTask] = registry->FindTask("daily", "one");
    ASSERT_TRUE(hasTask);
    EXPECT_EQ(task.EntryId, *first);
    EXPECT_FALSE(registry->FindTask("daily", "three").second);
}

TEST(CronRegistry, AnUnparsableSpecStillStartsTheSchedulerAndLeavesATaskWithIdZero) {
    auto registry = timer::NewTimerTask();
    auto added = registry->AddTaskByFunc("bad", "not a spec", nothing, "broken");
    EXPECT_FALSE(added.ok());
    // The failure concerns the task alone: the scheduler made for it stays registered and running.
    EXPECT_TRUE(running(*registry, "bad"));
    auto [task, found] = registry->FindTask("bad", "broken");
    ASSERT_TRUE(found);
    EXPECT_EQ(task.EntryId, 0);
    EXPECT_EQ(task.Spec, "not a spec");
    // A later failure replaces the record under 0.
    EXPECT_FALSE(registry->AddTaskByFunc("bad", "61 * * * *", nothing, "broken again").ok());
    auto [manager, _] = registry->FindCron("bad");
    // Minute 61 is out of range, so this spec fails too. Both failures use key 0, which leaves one
    // record and not two.
    ASSERT_EQ(manager.tasks.size(), 1u);
    EXPECT_EQ(manager.tasks.at(0).TaskName, "broken again");
}

// The spec has six fields, second 0 of minute 30 of hour 8, while the plain parser takes five.
// Which parser applies is settled when the name is first used.
TEST(CronRegistry, TheSecondsFieldNeedsTheSecondsParserFromTheSchedulersCreation) {
    auto registry = timer::NewTimerTask();
    EXPECT_FALSE(registry->AddTaskByFunc("plain", "0 30 8 * * *", nothing, "t").ok());
    EXPECT_TRUE(registry->AddTaskByFuncWithSecond("seconds", "0 30 8 * * *", nothing, "t").ok());
    // The scheduler keeps the parser it was made with.
    EXPECT_FALSE(registry->AddTaskByFuncWithSecond("plain", "0 30 8 * * *", nothing, "t").ok());
    // The plain call accepts six fields here because this name already has the seconds parser.
    EXPECT_TRUE(registry->AddTaskByFunc("seconds", "0 30 8 * * *", nothing, "t").ok());
    EXPECT_TRUE(registry->AddTaskByFuncWithSecond("options", "0 30 8 * * *", nothing, "t", {timer::WithSeconds()}).ok());
    // The option alone is enough, without the WithSecond call; the line above shows that giving
    // both does no harm.
    EXPECT_TRUE(registry->AddTaskByFunc("options2", "0 30 8 * * *", nothing, "t", {timer::WithSeconds()}).ok());
    EXPECT_TRUE(registry->AddTaskByJobWithSecond("jobs", "0 30 8 * * *", std::make_shared<Counter>(), "t").ok());
}

TEST(CronRegistry, ClearForgetsCloseStopsRemoveForgetsOneTask) {
    auto registry = timer::NewTimerTask();
    const int a = registry->AddTaskByFunc("one", "@daily", nothing, "a").value();
    const int b = registry->AddTaskByFunc("one", "@daily", nothing, "b").value();
    ASSERT_TRUE(registry->AddTaskByFunc("two", "@daily", nothing, "c").ok());

    registry->RemoveTask("one", 999);  // unknown: nothing changes
    EXPECT_EQ(registry->FindCron("one").first.tasks.size(), 2u);
    // The registry's records and the scheduler's entries are two separate lists, so each removal
    // is checked in both.
    EXPECT_EQ(registry->FindCron("one").first.corn->Entries().size(), 2u);
    registry->RemoveTask("one", a);
    EXPECT_EQ(registry->FindCron("one").first.tasks.size(), 1u);
    ASSERT_EQ(registry->FindCron("one").first.corn->Entries().size(), 1u);
    EXPECT_EQ(registry->FindCron("one").first.corn->Entries()[0].id, b);
    registry->RemoveTaskByName("one", "b");
    EXPECT_TRUE(registry->FindCron("one").first.tasks.empty());
    EXPECT_TRUE(registry->FindCron("one").first.corn->Entries().empty());

    registry->Close();
    // Close stops every scheduler here but forgets none, so StartCron can bring one back by name.
    EXPECT_TRUE(registry->FindCron("one").second);
    EXPECT_FALSE(running(*registry, "one"));
    EXPECT_FALSE(running(*registry, "two"));
    registry->StartCron("two");
    EXPECT_TRUE(running(*registry, "two"));
    registry->StopCron("two");
    EXPECT_FALSE(running(*registry, "two"));

    registry->Clear("two");
    EXPECT_FALSE(registry->FindCron("two").second);
    // Only "one" is left, stopped but still listed.
    EXPECT_EQ(registry->FindCronList().size(), 1u);
    // A new scheduler under the old name counts its entry ids afresh.
    EXPECT_EQ(registry->AddTaskByFunc("two", "@daily", nothing, "c").value(), 1);
}

TEST(CronRegistry, UnknownNamesDoNothing) {
    auto registry = timer::NewTimerTask();
    registry->Clear("none");
    registry->StartCron("none");
    registry->StopCron("none");
    registry->RemoveTask("none", 1);
    registry->RemoveTaskByName("none", "t");
    EXPECT_FALSE(registry->FindCron("none").second);
    EXPECT_FALSE(registry->FindTask("none", "t").second);
    // None of the calls above may create a scheduler as a side effect.
    EXPECT_TRUE(registry->FindCronList().empty());
}

TEST(CronRegistry, TheLockIsOneForTheWholeRegistry) {
    auto registry = timer::NewTimerTask();
    registry->Lock();
    // The flag taken starts as true, so finding it false proves that TryLock ran and was refused.
    std::atomic<bool> tried{false}, taken{true}, added{false};
    // The attempt needs a thread of its own, because this one holds the lock and the blocking call
    // has to wait for it.
    std::thread other([&] {
        taken = registry->TryLock();
        tried = true;
        (void)registry->AddTaskByFunc("x", "@daily", nothing, "t");  // waits for the lock
        added = true;
    });
    ASSERT_TRUE(waitUntil([&] { return tried.load(); }));
    EXPECT_FALSE(taken);
    // Cannot pass by luck of timing: the lock is still held here, so adding cannot have finished.
    EXPECT_FALSE(added);
    registry->Unlock();
    other.join();
    EXPECT_TRUE(added);
    // Succeeds only if adding the task gave the lock back.
    ASSERT_TRUE(registry->TryLock());
    registry->Unlock();
}

// Timing is checked only in the direction a loaded machine cannot spoil: runs may come late,
// never more often than the schedule; "no run" is judged over two runs of a witness scheduler.
TEST(CronRegistry, AJobEverySecondFiresStopsResumesAndIsForgotten) {
    using Clock = std::chrono::steady_clock;
    auto registry = timer::NewTimerTask();
    std::atomic<int> runs{0}, faults{0}, witness{0};
    std::promise<void> letGo;
    // A shared future, since the stuck job may have several runs waiting at once and a single
    // set_value must free them all.
    const std::shared_future<void> released = letGo.get_future().share();
    // Opens the gate on every way out of the test. A failed ASSERT returns early, and without this
    // the registry's destruction would wait forever for the stuck runs.
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void now() {
            // A promise may be set only once, and a second set_value would throw; the exchange
            // lets the explicit call and the destructor both happen.
            if (!std::exchange(done, true)) p.set_value();
        }
        ~Release() { now(); }  // before the registry waits for the runs in progress
    } stuck{letGo};

    // Taken before the task is added, so the measured time can only be too long and the bound
    // below too generous.
    const auto added = Clock::now();
    ASSERT_TRUE(registry->AddTaskByFuncWithSecond("tick", "@every 1s", [&] { ++runs; }, "count").ok());
    // A job that throws, and one that does not end until released, delay nothing else.
    ASSERT_TRUE(registry->AddTaskByFuncWithSecond("tick", "@every 1s", [&] { ++faults; throw std::runtime_error("boom"); }, "throw").ok());
    ASSERT_TRUE(registry
                    ->AddTaskByFuncWithSecond(
                        "tick", "* * * * * *", [released] { released.wait(); }, "stuck")
                    .ok());
    ASSERT_TRUE(waitUntil([&] { return runs >= 3 && faults >= 2; })) << runs << " runs, " << faults << " faults";
    const int counted = runs;
    // At most one run for each whole second gone by, plus one: after 3.4 seconds the limit is 3 +
    // 1 = 4.
    EXPECT_LE(counted, std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - added).count() + 1);
    stuck.now();

    // Lives in a scheduler of its own, so stopping or clearing "tick" leaves it running as the
    // clock for "no run".
    ASSERT_TRUE(registry
                    ->AddTaskByFuncWithSecond(
                        "witness", "@every 1s", [&] { ++witness; }, "w")
                    .ok());
    // Counts from the moment of the call. The first run may come at once, so only the second shows
    // that about a second has passed, enough for a live "tick" to fire.
    auto twoWitnessRuns = [&] {
        const int from = witness;
        return waitUntil([&] { return witness >= from + 2; });
    };
    registry->StopCron("tick");
    ASSERT_TRUE(waitUntil([&] { return witness >= 1; }));  // a run started before the stop has counted
    const int stopped = runs;
    ASSERT_TRUE(twoWitnessRuns());
    EXPECT_EQ(runs.load(), stopped);

    registry->StartCron("tick");
    EXPECT_TRUE(waitUntil([&] { return runs > stopped; }));

    registry->Clear("tick");
    // A run begun before Clear may still add to the count, so this first wait lets it settle
    // before the number is read; the second wait then shows that nothing follows.
    ASSERT_TRUE(twoWitnessRuns());
    const int cleared = runs;
    ASSERT_TRUE(twoWitnessRuns());
    EXPECT_EQ(runs.load(), cleared);
}

TEST(CronRegistry, DestroyingTheRegistryWaitsForJobRunsInProgress) {
    std::atomic<bool> started{false}, finished{false};
    // Declared after the flags, so that they outlive the jobs that write to them.
    auto registry = timer::NewTimerTask();
    ASSERT_TRUE(registry->AddTaskByFuncWithSecond("slow", "@every 1s", [&] {
        // Only the first run sleeps and reports; later ones return at once, so the test follows a
        // single run.
        if (started.exchange(true)) return;
        std::this_thread::sleep_for(300ms);
        finished = true;
    }, "slow").ok());
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // The first run is most likely still in its 300 ms sleep, so finished can be relied on
    // afterwards only if destruction blocks until that run ends.
    registry.reset();
    EXPECT_TRUE(finished);
}
