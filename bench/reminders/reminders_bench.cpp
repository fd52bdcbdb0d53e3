// Seeder and timed run of the care-reminder benchmark.
//
//   reminders_bench seed CONFIG USERS
//       Creates the tables of CONFIG's database and USERS users, each with an open id, two plants
//       and three open tasks: one overdue, one due today (the reminded ones) and one due tomorrow.
//   reminders_bench run CONFIG [BATCH]
//       One reminder run (CareReminder::Run, BATCH tasks per read) against the WeChat host of
//       CONFIG, and prints "reminded=N skipped=S failed=F seconds=T peak_rss_mib=M base_rss_mib=B":
//       the process's peak resident memory during the run and its resident memory before it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/redis_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "clients/http_client.hpp"
#include "clients/wechat.hpp"
#include "db/day.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "plant/care_reminder.hpp"
#include "plant/my_plant.hpp"

using namespace brivanta;

namespace {

using bench::die;
using bench::must;

Status seedUser(db::Executor& tx, int n, db::Time today) {
    identity::User user;
    user.Name = "bench-" + std::to_string(n);
    user.MiniOpenId = "bench-open-" + std::to_string(n);
    if (auto st = db::create(tx, user); !st) return st;
    for (int p = 0; p < 2; ++p) {
        plant::MyPlant plant;
        plant.UserId = user.Id;
        plant.Name = p ? "绿萝" : "龟背竹";
        plant.PlantTime = today;
        if (auto st = db::create(tx, plant); !st) return st;
        for (int due = p - 1; due <= p; ++due) {
            if (p == 0 && due == 0) continue;  // three tasks: -1 (plant 0), 0 and 1 (plant 1)
            plant::CareTask task;
            task.UserId = user.Id;
            task.PlantId = plant.Id;
            task.Name = "浇水";
            task.DueDate = timer::AddDays(today, due);
            task.Status = plant::kTaskOpen;
            if (auto st = db::create(tx, task); !st) return st;
        }
    }
    return {};
}

int seed(const std::string& configPath, int users) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    must(app::MigrateTable(*database), "tables");
    const db::Time today = timer::GetZeroTime();
    const int batch = 500;
    for (int from = 0; from < users; from += batch) {
        must(database->transaction([&](db::Executor& tx) -> Status {
                 for (int n = from; n < std::min(users, from + batch); ++n)
                     if (auto st = seedUser(tx, n, today); !st) return st;
                 return {};
             }),
             "users");
    }
    std::printf("seeded %d users, %d open tasks due by today\n", users, users * 2);
    return 0;
}

double statusMiB(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024;
    return -1;
}

int run(const std::string& configPath, int64_t batch) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    httpclient::InitHttpClient();
    auto redis = app::InitRedis(core::config()->redis);
    if (!redis) die("Redis is needed for the access token");
    wechat::Client client(redis);
    plant::CareReminder reminder(*database, client, nullptr, batch);
    // Resets the peak to the current size, so the peak below is the run's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double base = statusMiB("VmRSS:");
    const auto started = std::chrono::steady_clock::now();
    auto summary = must(reminder.Run(), "run");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr, "reminded=%lld skipped=%lld failed=%lld seconds=%.3f peak_rss_mib=%.1f base_rss_mib=%.1f\n",
                 (long long)summary.reminded, (long long)summary.skipped, (long long)summary.failed, took.count(),
                 statusMiB("VmHWM:"), base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::toolName = "reminders_bench";
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seed" && argc == 4) return seed(argv[2], std::stoi(argv[3]));
    if (mode == "run" && (argc == 3 || argc == 4))
        return run(argv[2], argc == 4 ? std::stoll(argv[3]) : plant::CareReminder::kBatchSize);
    std::fprintf(stderr, "usage: reminders_bench seed CONFIG USERS | run CONFIG [BATCH]\n");
    return 2;
}
