#pragma once
// Transactions that must run one at a time (SQLite's writers) run in groups: the callers that
// queue while a group runs form the next one, which one of them runs for all, back to back;
// each caller waits for, and gets, its own outcome.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "db/executor.hpp"

namespace brivanta::db {

class WriteGroups {
public:
    using Work = std::function<Status(Executor&)>;
    struct Entry {
        const Work* work;
        Status result;                 // set by the group's runner
        std::exception_ptr fault;      // what the work threw, rethrown to its caller
    };
    using RunGroup = std::function<void(const std::vector<Entry*>&)>;

    // Queues `work` and returns its outcome once its group has run; `runGroup` runs a whole
    // group, on the thread of one of its callers.
    Status run(const Work& work, const RunGroup& runGroup);

private:
    static constexpr size_t kMaxGroup = 64;
    struct Waiting {
        Entry entry;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable groupDone_;
    std::deque<Waiting*> waiting_;
    bool running_ = false;
};

}  // namespace brivanta::db
