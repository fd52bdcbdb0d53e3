#include "app/readiness.hpp"

#include <future>
#include <thread>

#include "clients/redis_client.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"

namespace brivanta::app {

namespace {

constexpr auto kRecheckAfter = std::chrono::seconds(1);

// Runs `ping` on a thread of its own and waits at most `limit`: a server that stopped answering
// must not hold the probe. The thread finishes on its own once the ping returns.
template <class Ping> std::string pingWithin(std::chrono::milliseconds limit, Ping ping) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    std::thread([promise, ping = std::move(ping)] { promise->set_value(ping()); }).detach();
    if (answer.wait_for(limit) != std::future_status::ready)
        return "no answer within " + std::to_string(limit.count()) + " ms";
    return answer.get();
}

}  // namespace

Readiness::Readiness(std::shared_ptr<db::Database> database, std::shared_ptr<clients::RedisClient> redis,
                     std::chrono::milliseconds pingLimit)
    : database_(std::move(database)), redis_(std::move(redis)), pingLimit_(pingLimit) {}

Readiness::Verdict Readiness::check() {
    if (draining_) return {false, {"shutdown"}};
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (checkedAt_.time_since_epoch().count() == 0 || now - checkedAt_ >= kRecheckAfter) {
        last_ = pingBoth();
        checkedAt_ = std::chrono::steady_clock::now();
    }
    return last_;
}

Readiness::Verdict Readiness::pingBoth() {
    // Both at once: the probe waits for the slower, not for the sum.
    auto database = std::async(std::launch::async, [this] {
        return pingWithin(pingLimit_, [db = database_]() -> std::string {
            auto answer = db->query("SELECT 1", {});
            return answer ? "" : answer.error().message;
        });
    });
    std::string redis = "not connected since start";
    if (redis_)
        redis = pingWithin(pingLimit_, [r = redis_]() -> std::string {
            auto answer = r->ping();
            return answer ? "" : answer.error().message;
        });
    const std::string databaseFailure = database.get();
    Verdict verdict;
    if (!databaseFailure.empty()) verdict.failed.push_back("database");
    if (!redis.empty()) verdict.failed.push_back("redis");
    verdict.ready = verdict.failed.empty();
    logChange(verdict, (databaseFailure.empty() ? "" : "database: " + databaseFailure + "; ") +
                           (redis.empty() ? "" : "redis: " + redis));
    return verdict;
}

// The driver's texts go to the log, once per change, not into the probe's answer.
void Readiness::logChange(const Verdict& now, const std::string& why) {
    if (now.failed == last_.failed && checkedAt_.time_since_epoch().count() != 0) return;
    if (now.ready) log::info("ready: the database and Redis answer");
    else log::warn("not ready", {log::err(why)});
}

}  // namespace brivanta::app
