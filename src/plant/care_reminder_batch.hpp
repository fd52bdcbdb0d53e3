#pragma once
// The users to remind, read in batches: each batch is one read of open tasks (by user, then
// due date), one of their users and one of their plants, however many users it covers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/value.hpp"

namespace brivanta::db { class Executor; }

namespace brivanta::plant {

struct DueUser {
    enum class Kind {
        Remind,    // plantName is the plant of the earliest-due task whose plant still exists
        NoOpenId,  // not signed in through the mini program: nothing to send to
        Gone,      // the user, or every plant of the user's due tasks, is deleted
    };
    Kind kind = Kind::Remind;
    std::string userId;
    std::string openId;
    std::string plantName;
};

class DueReminders {
public:
    // Open tasks due before `tomorrow`; `batchSize` tasks per read.
    DueReminders(db::Executor& ex, db::Time tomorrow, int64_t batchSize);

    // The next users, each once and in user-id order; empty when every task has been read.
    Result<std::vector<DueUser>> Next();

private:
    struct Cursor {
        std::string userId;   // tasks of users after this one come next ...
        bool wholeUser = true;  // ... or, when false, tasks of this user after dueDate and taskId
        db::Time dueDate{};
        std::string taskId;
    };

    db::Executor& ex_;
    db::Time tomorrow_;
    int64_t batchSize_;
    Cursor cursor_;
    bool done_ = false;
};

}  // namespace brivanta::plant
