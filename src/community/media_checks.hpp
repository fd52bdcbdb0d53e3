#pragma once
// The check records of submitted media and the verdicts that WeChat pushes for them. A verdict
// may come before its record: WeChat can call back before it has answered the submission, so
// whichever of the two is stored second completes the row the first one wrote.
#include <string>

#include "community/media_check_result.hpp"
#include "core/result.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::community {

inline constexpr int64_t kMediaPassed = 1;
inline constexpr int64_t kMediaRefused = 2;

// Stores the record of a submitted medium (status 0), or completes the row of a verdict that came
// first and then moves the post as that verdict says.
Status RecordMediaSubmission(db::Database& database, MediaCheckResult check);

// Stores a verdict on the record of `traceId` and returns the post it belongs to; a verdict that
// comes before its record is kept on a row of its own, and its post is then empty.
Result<std::string> StoreMediaVerdict(db::Database& database, const std::string& traceId, int64_t status,
                                      const std::string& suggest);

// Moves the post as the verdicts of all its media say: 2 when any medium was refused, 1 when all
// passed; a post at 2 stays there.
Status DeriveMediaReview(db::Database& database, const std::string& postId);

}  // namespace brivanta::community
