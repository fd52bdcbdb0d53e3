// The console's items and the shop's listings.
#include "db/database.hpp"
#include "db/query.hpp"
#include "shop/exchange_service.hpp"
#include "shop/item_time.hpp"

namespace brivanta::shop {

namespace {

Error refusedInput() { return makeError("请求参数错误", ErrorKind::Invalid); }

// An empty text is no time; any other must parse.
Result<std::optional<db::Time>> itemTime(const std::string& text) {
    if (text.empty()) return std::optional<db::Time>{};
    auto t = ParseItemTime(text);
    // The parser's own error is dropped for the refusal that a price below 1 also gets.
    if (!t) return refusedInput();
    return t;
}

// A missing end leaves that side open, as redeeming compares the clock only with the ends that are
// set.
struct Window {
    std::optional<db::Time> start, end;
};

// Both texts are read before anything is stored, so one bad time refuses the whole request.
Result<Window> windowOf(const std::string& start, const std::string& end) {
    auto s = itemTime(start);
    if (!s) return s.error();
    auto e = itemTime(end);
    if (!e) return e.error();
    return Window{*s, *e};
}

// Holds the filters that both listings share; each caller adds its own status condition before
// itemPage runs the query.
db::Query<ExchangeItem> selection(db::Executor& ex, const ExchangeItemListReq& req) {
    db::Query<ExchangeItem> q(ex);
    if (!req.type.empty()) q.where("type = ?", req.type);
    if (!req.keyword.empty()) q.whereContains("name", req.keyword);
    return q;
}

Result<ExchangeService::Page<ExchangeItem>> itemPage(db::Query<ExchangeItem> q, const core::PageInfo& paging) {
    // Counts on a copy before the paging is added, so 45 matches with a page size of 20 give a
    // total of 45 beside a first page of 20.
    auto total = db::Query<ExchangeItem>(q).count();
    if (!total) return total.error();
    // Lower sort values come first, and the newest item leads among equals.
    auto list = q.order("sort asc").order("created_at desc").page(paging).preload("Image").find();
    if (!list) return list.error();
    return ExchangeService::Page<ExchangeItem>{std::move(*list), *total};
}

}  // namespace

Status ExchangeService::CreateItem(const ExchangeItemCreateReq& req) const {
    if (req.costSunlight < 1) return refusedInput();
    auto window = windowOf(req.startTime, req.endTime);
    if (!window) return window.error();
    ExchangeItem item;
    item.Name = req.name;
    item.Description = req.description;
    item.ImageId = req.imageId;
    item.Type = req.type;
    item.CostSunlight = req.costSunlight;
    item.Stock = req.stock;
    item.LimitPerUser = req.limitPerUser;
    item.Status = kItemOnSale;
    item.Sort = req.sort;
    item.StartTime = window->start;
    item.EndTime = window->end;
    return db::create(database_, item);
}

Status ExchangeService::UpdateItem(const ExchangeItemUpdateReq& req) const {
    // The update request sets no minimum for the price, so an omitted one arrives as 0 and is
    // refused here instead of being stored.
    if (req.costSunlight < 1) return refusedInput();
    auto window = windowOf(req.startTime, req.endTime);
    if (!window) return window.error();
    // These columns are named outright, so zeros are stored: stock 0 means sold out here, while
    // CreateItem's 0 turns into the default of -1, unlimited.
    std::vector<db::Set> sets{{"name", req.name},       {"description", req.description},
                              {"image_id", req.imageId}, {"type", req.type},
                              {"cost_sunlight", req.costSunlight}, {"stock", req.stock},
                              {"limit_per_user", req.limitPerUser}, {"status", req.status},
                              {"sort", req.sort}};
    // A time once set is changed, never cleared.
    if (window->start) sets.emplace_back("start_time", *window->start);
    if (window->end) sets.emplace_back("end_time", *window->end);
    // An id without a row updates nothing and still succeeds, as the number of changed rows is not
    // looked at.
    auto r = db::Query<ExchangeItem>(database_).where("id = ?", req.id).updates(sets);
    if (!r) return r.error();
    return {};
}

Status ExchangeService::DeleteItem(const std::string& id) const {
    auto r = db::Query<ExchangeItem>(database_).where("id = ?", id).remove();
    if (!r) return r.error();
    return {};
}

Result<ExchangeService::Page<ExchangeItem>> ExchangeService::AdminItemList(
    const ExchangeItemListReq& req) const {
    auto q = selection(database_, req);
    // An item stored with status 0 shows up only in the unfiltered list, because 0 in the request
    // means no filter.
    if (req.status != 0) q.where("status = ?", req.status);
    return itemPage(std::move(q), req.paging());
}

Result<ExchangeService::Page<ExchangeItem>> ExchangeService::UserItemList(
    const ExchangeItemListReq& req) const {
    auto q = selection(database_, req);
    // The request's own status is ignored. The sale window is not tested either, so an item can be
    // listed before its start time; the redeem checks that.
    q.where("status = ?", kItemOnSale);
    return itemPage(std::move(q), req.paging());
}

Result<ExchangeItem> ExchangeService::UserItemDetail(const std::string& id) const {
    // The status is part of the lookup, so an item taken off the shelf can no longer be opened by
    // its id.
    return db::Query<ExchangeItem>(database_)
        .where("id = ? AND status = ?", id, kItemOnSale)
        .preload("Image")
        .take();
}

}  // namespace brivanta::shop
