#pragma once
// The daily care reminder: one WeChat subscription message to every mini-program user with
// care tasks due today or overdue, naming the plant of the earliest-due task.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace brivanta::db { class Database; }
namespace brivanta::clients { class RedisClient; }
namespace brivanta::wechat { class Client; }

namespace brivanta::plant {

struct DueUser;

class CareReminder {
public:
    struct Summary {
        int64_t reminded = 0;
        int64_t skipped = 0;  // no open id, or the user or the plants are gone
        int64_t failed = 0;   // WeChat refused, or its answer could not be had or read
    };

    // `redis` (may be null) keeps one run a day across the servers that share it.
    CareReminder(db::Database& db, const wechat::Client& wechat, std::shared_ptr<clients::RedisClient> redis,
                 int64_t batchSize = kBatchSize);

    // One run over every due task. A failure for one user is logged and counted, and the run
    // goes on; the run fails when the access token or a read fails, or when any user failed.
    Status SendCareMsg();
    // As SendCareMsg, with the counts.
    Result<Summary> Run();

    // The scheduled job: takes today's run (once a day among the servers sharing Redis), runs
    // it and logs the outcome.
    void RunDaily();

    // Ends a run in progress after the user it is at; later runs do nothing.
    void Stop() { stopping_ = true; }

    // Redis key that marks the day's run as taken, per local date (YYYY-MM-DD).
    static std::string DayKey(const std::string& date);

    static constexpr int64_t kBatchSize = 500;
    // Messages in flight when mini-program.reminder-in-flight is 0.
    static constexpr int64_t kDefaultInFlight = 16;

private:
    void sendBatch(const std::vector<DueUser>& users, std::string& token, const std::string& date, Summary& summary);
    bool claimDay(const std::string& date) const;

    db::Database& db_;
    const wechat::Client& wechat_;
    std::shared_ptr<clients::RedisClient> redis_;
    int64_t batchSize_;
    std::atomic<bool> stopping_{false};
};

}  // namespace brivanta::plant
