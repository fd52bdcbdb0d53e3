#pragma once
// Which file records are still shown somewhere. Identical uploads share one Oss record, so a
// picture removed from one record may still be an avatar, a badge icon or a picture of a
// post, an entry or another plant.
#include <set>
#include <string>
#include <vector>

#include "global/result.hpp"

namespace brivanta::db { class Executor; }

namespace brivanta::service {

// Of `ossIds`, those that a live record of any registered table still refers to, through an id
// column or a picture join table. One statement.
Result<std::set<std::string>> OssIdsInUse(db::Executor& ex, const std::vector<std::string>& ossIds);

// Permanently deletes the file records among `ossIds` that nothing uses any more (the stored
// objects stay). Returns the number of records deleted.
Result<int64_t> DeleteUnusedOss(db::Executor& ex, const std::vector<std::string>& ossIds);

}  // namespace brivanta::service
