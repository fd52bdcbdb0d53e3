#pragma once
// What the benchmark tools share: fatal errors, the database of a config file, TSV lists, and the
// timed loop of a database floor.
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/database_setup.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"

namespace brivanta::bench {

// The tool's name in front of its messages.
inline const char* toolName = "bench";

[[noreturn]] inline void die(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", toolName, message.c_str());
    std::exit(1);
}

template <class T> T must(Result<T> r, const char* what) {
    if (!r) die(std::string(what) + ": " + r.error().message);
    return std::move(r).value();
}
inline void must(const Status& st, const char* what) {
    if (!st) die(std::string(what) + ": " + st.error().message);
}

// The database that the config file names; `source` keeps the configuration in force.
inline std::shared_ptr<db::Database> openDatabase(const std::string& configPath,
                                                  std::unique_ptr<core::ConfigSource>& source) {
    source = must(core::ConfigSource::open(configPath), "config");
    auto database = must(app::OpenDatabase(*core::config()), "database");
    if (!database) die("the config names no database");
    return database;
}

// The tab-separated fields of each non-empty line.
inline std::vector<std::vector<std::string>> readTsv(const std::string& path) {
    std::ifstream in(path);
    if (!in) die("cannot read " + path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        if (!fields.empty()) rows.push_back(std::move(fields));
    }
    return rows;
}

// One operation of a floor: its outcome, or nullopt when its list is used up (the thread stops).
using FloorOperation = std::function<std::optional<Status>(int thread)>;

// Runs `operation` from `threads` threads for `seconds`, the clock starting once every thread holds
// a connection (as the warm server's pool does), and prints "ops=N failed=F seconds=S rate=R".
inline void runFloor(db::Database& database, int threads, double seconds, const FloorOperation& operation) {
    std::atomic<int64_t> ops{0}, failed{0};
    std::atomic<bool> usedUp{false};
    std::string firstError;
    std::mutex errorMutex;
    std::barrier ready(threads + 1);
    std::chrono::steady_clock::time_point started, deadline;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            must(database.transaction([](db::Executor& tx) -> Status {
                     auto r = tx.query("SELECT 1", {});
                     if (!r) return r.error();
                     return {};
                 }),
                 "warm-up");
            ready.arrive_and_wait();
            ready.arrive_and_wait();
            while (std::chrono::steady_clock::now() < deadline) {
                auto st = operation(t);
                if (!st) {
                    usedUp = true;
                    break;
                }
                if (*st) {
                    ++ops;
                    continue;
                }
                ++failed;
                std::lock_guard l(errorMutex);
                if (firstError.empty()) firstError = st->error().message;
            }
        });
    ready.arrive_and_wait();
    started = std::chrono::steady_clock::now();
    deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
    ready.arrive_and_wait();
    for (auto& w : workers) w.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("ops=%lld failed=%lld seconds=%.2f rate=%.1f%s\n", (long long)ops.load(), (long long)failed.load(),
                elapsed, double(ops.load()) / elapsed, usedUp ? " (task list used up)" : "");
    if (!firstError.empty()) std::fprintf(stderr, "%s: first failure: %s\n", toolName, firstError.c_str());
}

}  // namespace brivanta::bench
