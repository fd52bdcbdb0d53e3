#include "db/write_groups.hpp"

#include <algorithm>

namespace brivanta::db {

Status WriteGroups::run(const Work& work, const RunGroup& runGroup) {
    Waiting mine{{&work, {}, nullptr}};
    std::unique_lock lock(mutex_);
    waiting_.push_back(&mine);
    while (!mine.done) {
        groupDone_.wait(lock, [&] { return mine.done || !running_; });
        if (mine.done) break;
        // This caller runs the next group: the oldest waiting, its own work among them unless
        // more than a group were waiting before it.
        const auto n = ptrdiff_t(std::min(waiting_.size(), kMaxGroup));
        std::vector<Waiting*> group(waiting_.begin(), waiting_.begin() + n);
        waiting_.erase(waiting_.begin(), waiting_.begin() + n);
        running_ = true;
        lock.unlock();
        std::vector<Entry*> entries;
        for (Waiting* w : group) entries.push_back(&w->entry);
        try {
            runGroup(entries);
        } catch (...) {  // the runner's own fault: every caller of the group hears of it
            for (Entry* e : entries) e->fault = std::current_exception();
        }
        lock.lock();
        for (Waiting* w : group) w->done = true;
        running_ = false;
        groupDone_.notify_all();
    }
    if (mine.entry.fault) std::rethrow_exception(mine.entry.fault);
    return mine.entry.result;
}

}  // namespace brivanta::db
