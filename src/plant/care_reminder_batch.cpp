/*
 * Finds the users with open tasks due before a given time and decides for each whether a reminder
 * can be sent. Next reads a batch of tasks in user, due date and id order, loads their users and
 * plants by id, and yields one entry per user. A cursor kept between calls marks where the
 * following read starts, so tasks that change meanwhile don't shift the position as an offset
 * would. An empty result means the end.
 */
#include "plant/care_reminder_batch.hpp"

#include <map>
#include <set>

#include "core/logger.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "plant/my_plant.hpp"

namespace brivanta::plant {

namespace {

template <class R> Result<std::map<std::string, R>> byId(db::Executor& ex, const std::set<std::string>& ids) {
    auto rows = db::Query<R>(ex).where("id IN ?", std::vector<std::string>(ids.begin(), ids.end())).find();
    if (!rows) return rows.error();
    std::map<std::string, R> out;
    // emplace takes references, and the pair copies the key before it moves the row, so row.Id is
    // still intact. Ids without a row are simply absent from the map.
    for (auto& row : *rows) out.emplace(row.Id, std::move(row));
    return out;
}

// One user's tasks of a batch, earliest due first.
struct Group {
    std::string userId;
    std::vector<const CareTask*> tasks;
};

// Compares only with the last group, so the tasks must arrive sorted by user. The groups point
// into `tasks`, which must outlive them unchanged.
std::vector<Group> groupByUser(const std::vector<CareTask>& tasks) {
    std::vector<Group> groups;
    for (const auto& t : tasks) {
        if (groups.empty() || groups.back().userId != t.UserId) groups.push_back(Group{t.UserId, {}});
        groups.back().tasks.push_back(&t);
    }
    return groups;
}

}  // namespace

// At least 1 task per read, or a full batch would have no last task to move the cursor to.
DueReminders::DueReminders(db::Executor& ex, db::Time tomorrow, int64_t batchSize)
    : ex_(ex), tomorrow_(tomorrow), batchSize_(std::max<int64_t>(1, batchSize)) {}

Result<std::vector<DueUser>> DueReminders::Next() {
    std::vector<DueUser> out;
    while (out.empty() && !done_) {
        db::Query<CareTask> query(ex_);
        // The status as it stands in the text: the planner then reads the index of open tasks.
        query.where("status = " + std::to_string(kTaskOpen) + " AND due_date < ?", tomorrow_);
        // Tasks without a user are never read: every user id sorts after the empty one.
        if (cursor_.wholeUser)
            query.where("user_id > ?", cursor_.userId);
        else
            query.where("user_id > ? OR (user_id = ? AND (due_date > ? OR (due_date = ? AND id > ?)))", cursor_.userId,
                        cursor_.userId, cursor_.dueDate, cursor_.dueDate, cursor_.taskId);
        auto tasks = query.order("user_id").order("due_date").order("id").limit(batchSize_).find();
        if (!tasks) return tasks.error();
        // A short read is the last one. Exactly 500 tasks at a batch size of 500 look full, and it
        // takes a further, empty read to end.
        const bool full = int64_t(tasks->size()) == batchSize_;
        done_ = !full;
        if (tasks->empty()) break;

        std::set<std::string> userIds, plantIds;
        for (const auto& t : *tasks) {
            userIds.insert(t.UserId);
            plantIds.insert(t.PlantId);
        }
        auto users = byId<identity::User>(ex_, userIds);
        if (!users) return users.error();
        auto plants = byId<MyPlant>(ex_, plantIds);
        if (!plants) return plants.error();

        const auto groups = groupByUser(*tasks);
        for (size_t g = 0; g < groups.size(); ++g) {
            const Group& group = groups[g];
            // The last user of a full batch may have more tasks in the next one.
            const bool maybeMore = full && g + 1 == groups.size();
            auto user = users->find(group.userId);
            if (user == users->end()) {
                log::debug("care reminder: user is gone", {log::field("userId", group.userId)});
                out.push_back(DueUser{DueUser::Kind::Gone, group.userId, "", ""});
            } else if (user->second.MiniOpenId.empty()) {
                out.push_back(DueUser{DueUser::Kind::NoOpenId, group.userId, "", ""});
            } else {
                const CareTask* due = nullptr;
                // Tasks come earliest due first, so the first whose plant still exists names the
                // reminder.
                for (const CareTask* t : group.tasks) {
                    if (plants->count(t->PlantId)) {
                        due = t;
                        break;
                    }
                    log::debug("care reminder: plant is gone",
                               {log::field("userId", group.userId), log::field("taskId", t->Id),
                                log::field("plantId", t->PlantId)});
                }
                if (due) {
                    out.push_back(DueUser{DueUser::Kind::Remind, group.userId, user->second.MiniOpenId,
                                          plants->at(due->PlantId).Name});
                } else if (maybeMore) {
                    // Every task of this user so far has lost its plant, but later ones may not
                    // have. With a batch size of 2 and tasks 1 and 2 without plants, the next read
                    // starts at task 3 of the same user. The `continue` keeps this cursor from
                    // being replaced below.
                    const CareTask& last = *group.tasks.back();
                    cursor_ = Cursor{group.userId, false, last.DueDate, last.Id};
                    continue;
                } else {
                    out.push_back(DueUser{DueUser::Kind::Gone, group.userId, "", ""});
                }
            }
            // The user has been decided, so the rest of that user's tasks are passed over;
            // otherwise the next batch would yield the same user again.
            if (maybeMore) cursor_ = Cursor{group.userId, true, {}, {}};
        }
    }
    return out;
}

}  // namespace brivanta::plant
