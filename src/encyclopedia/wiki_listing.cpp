// The entry listings: a page costs the count, the page, its pictures, its classes and the
// caller's stars, whatever its size.
#include <set>

#include "community/user_star.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "db/query.hpp"
#include "encyclopedia/wiki_service.hpp"

namespace brivanta::encyclopedia {

namespace {

// Orders the entries themselves and also the pictures, classes and related entries loaded with
// them.
constexpr const char* kNewestFirst = "created_at desc";

// Builds the filters that the count and the page share. Filters that are set must all hold, while
// one left empty adds no condition. isHot is tested for presence, not for its value, so 0 selects
// the entries that are not recommended. Several class ids widen the match: an entry linked to one
// of them is enough.
db::Query<Wiki> selection(db::Executor& ex, const encyclopedia::WikiPage& req) {
    db::Query<Wiki> q(ex);
    if (!req.name.empty()) q.whereContains("name", req.name);
    if (req.isHot) q.where("is_hot = ?", *req.isHot);
    if (!req.classId.empty()) q.where(db::Links<Wiki>(ex, "Classes").linkedToAny(), req.classId);
    return q;
}

// The entries among `ids` that the caller has starred.
Result<std::set<std::string>> starredByCaller(db::Executor& ex, const std::string& userId,
                                              const std::vector<std::string>& ids) {
    // Without entries there is nothing to look up, which saves a query for an empty page.
    if (ids.empty()) return std::set<std::string>{};
    auto rows = db::Query<community::UserStar>(ex)
                    .where("user_id = ? AND type = ? AND wiki_id IN ?", userId, community::kStarOfWiki, ids)
                    .find();
    if (!rows) return rows.error();
    std::set<std::string> starred;
    for (const auto& r : *rows) starred.insert(r.WikiId);
    return starred;
}

// Sets HasStar on all entries with a single query: it collects their ids, fetches the caller's
// stars among them and tests each entry against that set. For entries A, B and C with only B
// starred, the values become 0, 1 and 0.
Status markStars(db::Executor& ex, const std::string& userId, std::vector<Wiki>& entries) {
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    for (const auto& w : entries) ids.push_back(w.Id);
    auto starred = starredByCaller(ex, userId, ids);
    if (!starred) return starred.error();
    for (auto& w : entries) w.HasStar = starred->count(w.Id) ? 1 : 0;
    return {};
}

}  // namespace

Result<WikiService::Page> WikiService::WikiPage(const encyclopedia::WikiPage& req, const std::string& userId) const {
    auto q = selection(database_, req);
    // Counts on a copy, before order and page are added to `q`, so the total covers every match:
    // 45 matches with a page size of 20 give 20 rows and a total of 45.
    auto total = db::Query<Wiki>(q).recentCount();
    if (!total) return total.error();
    // The id last: entries created in the same microsecond keep one order from page to page.
    auto list = q.order("is_hot desc")
                    .order(kNewestFirst)
                    .order(Wiki::schema().tableName() + ".id desc")
                    .page(req.paging())
                    .preload("ImgList", kNewestFirst)
                    .preload("Classes", kNewestFirst)
                    .find();
    if (!list) return list.error();
    if (auto st = markStars(database_, userId, *list); !st) return st.error();
    return Page{std::move(*list), *total};
}

Result<Wiki> WikiService::Detail(const std::string& id, const std::string& userId) const {
    auto entry = db::Query<Wiki>(database_)
                     .where("id = ?", id)
                     .preload("Classes", kNewestFirst)
                     .preload("ImgList", kNewestFirst)
                     .preload("RelatedWiki", kNewestFirst)
                     .take();
    if (!entry) return entry.error();
    // markStars works on a vector, so the entry is moved into one of length one and out again.
    // Only this entry is marked; its related entries keep HasStar at 0.
    std::vector<Wiki> one{std::move(*entry)};
    if (auto st = markStars(database_, userId, one); !st) return st.error();
    return std::move(one.front());
}

// The rows come back in no promised order, and ids without an entry are simply absent, so a caller
// should match them by Id rather than by position.
Result<std::vector<Wiki>> WikiService::entriesWithPictures(const std::vector<std::string>& ids) const {
    if (ids.empty()) return std::vector<Wiki>{};
    return db::Query<Wiki>(database_).where("id IN ?", ids).preload("ImgList", kNewestFirst).find();
}

}  // namespace brivanta::encyclopedia
