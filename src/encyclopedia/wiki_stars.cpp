// Stars of entries: one row per user and entry. Both directions lock the entry's row first, so
// that the check for the caller's row and the insert after it see each other's writes.
#include "community/user_star.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "encyclopedia/wiki_service.hpp"

namespace brivanta::encyclopedia {

namespace {

constexpr const char* kStar = "1";
constexpr const char* kUnstar = "2";

db::Query<community::UserStar> callerStars(db::Executor& ex, const std::string& userId, const std::string& wikiId) {
    db::Query<community::UserStar> q(ex);
    q.where("user_id = ? AND type = ? AND wiki_id = ?", userId, community::kStarOfWiki, wikiId);
    return q;
}

Status star(db::Executor& tx, const std::string& userId, const std::string& wikiId) {
    if (auto entry = db::Query<Wiki>(tx).where("id = ?", wikiId).forUpdate().take(); !entry)
        return entry.error();
    auto mine = callerStars(tx, userId, wikiId).count();
    if (!mine) return mine.error();
    if (*mine > 0) return {};  // already starred: nothing changes
    community::UserStar row;
    row.UserId = userId;
    row.Type = community::kStarOfWiki;
    row.WikiId = wikiId;
    return db::create(tx, row);
}

Status unstar(db::Executor& tx, const std::string& userId, const std::string& wikiId) {
    // A deleted entry keeps its stars: they can still be taken back.
    auto entry = db::Query<Wiki>(tx).where("id = ?", wikiId).forUpdate().take();
    if (!entry && !entry.error().notFound()) return entry.error();
    auto removed = callerStars(tx, userId, wikiId).unscoped().remove();
    if (!removed) return removed.error();
    if (*removed == 0) return db::recordNotFound();
    return {};
}

}  // namespace

Status WikiService::StarWiki(const std::string& userId, const std::string& wikiId, const std::string& type) const {
    if (type != kStar && type != kUnstar) return {};
    return database_.transaction([&](db::Executor& tx) -> Status {
        return type == kStar ? star(tx, userId, wikiId) : unstar(tx, userId, wikiId);
    });
}

}  // namespace brivanta::encyclopedia
