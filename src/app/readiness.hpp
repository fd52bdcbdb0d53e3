#pragma once
// Whether the server can do its work: the database and Redis each answered a ping within a
// short limit. Checked at most once a second whatever the number of probes, the answer shared.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brivanta::db { class Database; }
namespace brivanta::clients { class RedisClient; }

namespace brivanta::app {

class Readiness {
public:
    struct Verdict {
        bool ready = false;
        std::vector<std::string> failed;  // "database", "redis", "shutdown"
    };

    Readiness(std::shared_ptr<db::Database> database, std::shared_ptr<clients::RedisClient> redis,
              std::chrono::milliseconds pingLimit = std::chrono::seconds(2));

    Verdict check();
    // From now on not ready, without asking anyone: the process is about to stop.
    void drain() { draining_ = true; }

private:
    Verdict pingBoth();
    void logChange(const Verdict& now, const std::string& why);

    std::shared_ptr<db::Database> database_;
    std::shared_ptr<clients::RedisClient> redis_;
    std::chrono::milliseconds pingLimit_;
    std::atomic<bool> draining_{false};
    std::mutex mutex_;  // one check at a time; the others take its answer
    std::chrono::steady_clock::time_point checkedAt_{};
    Verdict last_;
};

}  // namespace brivanta::app
