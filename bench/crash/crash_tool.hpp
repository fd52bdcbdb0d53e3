#pragma once
// What the seeder, the driver and the audit of the crash audit share: the seeded world's sizes
// and the files in the run's directory.
//
//   users.tsv    user id, token (user 0 is also the console account of the cancels)
//   admin.token  a console token
//   items.tsv    item id, stock at the start, cost of one unit
//   tasks.tsv    open task id, user id (each completed at most once by the driver)
//   posts.tsv    post id
//   ledger.tsv   one line per request sent, appended by every drive: operation, outcome (ok: a
//                success answer; refused: a failure answer; unknown: no answer, the server was
//                killed) and the operation's fields
#include <cstdint>
#include <string>
#include <vector>

namespace brivanta::crash {

inline constexpr int64_t kStartSunlight = 100000;
inline constexpr int kTasksPerUser = 200;
inline constexpr int kPosts = 12;
inline constexpr int64_t kBadgeThreshold = 3;
inline constexpr int64_t kBadgeReward = 11;

int seed(const std::string& configPath, const std::string& outDir, int users);
int drive(const std::string& url, const std::string& outDir, int cycle, int clients, double seconds);
// With `settled` >= 0, only the ledger's first `settled` lines were answered before the audited
// copy was taken: later successes count as requests without an answer.
int audit(const std::string& configPath, const std::string& outDir, int64_t settled = -1);

// The content of the n-th upload of a run's cycle, tied to its file name so that the audit can
// tell what each stored object must hold.
std::string uploadContent(const std::string& fileName);

}  // namespace brivanta::crash
