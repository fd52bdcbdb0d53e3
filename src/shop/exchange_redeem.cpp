// Redeeming: one transaction that holds the item's row from the first read to the commit, so that
// the stock and per-user checks of parallel redeems of one item see each other's orders. The
// debit is a guarded subtraction: a user's balance never goes below zero, whatever else runs.
#include "db/database.hpp"
#include "db/query.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_service.hpp"

namespace brivanta::shop {

namespace {

Error refusedInput() { return makeError("请求参数错误", ErrorKind::Invalid); }

Result<int64_t> unitsOf(int64_t requested) {
    if (requested <= 0) return int64_t{1};
    if (requested > kMaxRedeemQuantity) return refusedInput();
    return requested;
}

// The whole price, refused when it does not fit: a wrapped total would pass the guarded debit
// and add sunlight instead.
Result<int64_t> priceOf(const ExchangeItem& item, int64_t units) {
    int64_t total = 0;
    if (item.CostSunlight < 0 || __builtin_mul_overflow(item.CostSunlight, units, &total)) return refusedInput();
    return total;
}

Result<ExchangeItem> lockedItemOnSale(db::Executor& tx, const std::string& itemId) {
    auto item = db::Query<ExchangeItem>(tx)
                    .where("id = ? AND status = ?", itemId, kItemOnSale)
                    .forUpdate()
                    .take();
    if (!item && item.error().notFound()) return makeError("商品不存在或已下架", ErrorKind::NotFound);
    return item;
}

// Both ends are inclusive.
Status checkWindow(const ExchangeItem& item, db::Time now) {
    if (item.StartTime && now < *item.StartTime) return makeError("兑换尚未开始", ErrorKind::Conflict);
    if (item.EndTime && now > *item.EndTime) return makeError("兑换已结束", ErrorKind::Conflict);
    return {};
}

Status checkStock(const ExchangeItem& item, int64_t units) {
    if (item.Stock >= 0 && item.Stock < units) return makeError("库存不足", ErrorKind::Conflict);
    return {};
}

// Every order that is not cancelled counts once, whatever its quantity.
Status checkLimit(db::Executor& tx, const ExchangeItem& item, const std::string& userId, int64_t units) {
    if (item.LimitPerUser <= 0) return {};
    auto held = db::Query<ExchangeOrder>(tx)
                    .where("user_id = ? AND item_id = ? AND status != ?", userId, item.Id, kOrderCancelled)
                    .count();
    if (!held) return held.error();
    if (item.LimitPerUser < *held + units) return makeError("已达到兑换上限", ErrorKind::Conflict);
    return {};
}

Status debit(db::Executor& tx, const std::string& userId, int64_t total) {
    auto r = db::Query<rewards::UserProfile>(tx)
                 .where("user_id = ? AND current_sunlight >= ?", userId, total)
                 .updates({{"current_sunlight", db::Expr{"current_sunlight - ?", {total}}}});
    if (!r) return r.error();
    if (*r == 0) return makeError("阳光值不足", ErrorKind::Conflict);
    return {};
}

Status takeStock(db::Executor& tx, const ExchangeItem& item, int64_t units) {
    if (item.Stock < 0) return {};
    auto r = db::Query<ExchangeItem>(tx)
                 .where("id = ? AND stock >= ?", item.Id, units)
                 .updates({{"stock", db::Expr{"stock - ?", {units}}}});
    if (!r) return r.error();
    if (*r == 0) return makeError("库存不足", ErrorKind::Conflict);
    return {};
}

ExchangeOrder orderOf(const std::string& userId, const ExchangeItem& item, int64_t units, int64_t total,
                      const ExchangeReq& req) {
    ExchangeOrder order;
    order.UserId = userId;
    order.ItemId = item.Id;
    order.ItemName = item.Name;
    order.CostSunlight = total;
    order.Quantity = static_cast<int>(units);
    order.ItemType = item.Type;
    order.RecipientName = req.recipientName;
    order.Phone = req.phone;
    order.Address = req.address;
    order.Status = kOrderPlaced;
    if (item.Type == kVirtualItem) {  // delivered at once
        order.Status = kOrderCompleted;
        order.CompletedAt = db::now();
    }
    return order;
}

}  // namespace

Status ExchangeService::UserExchange(const std::string& userId, const ExchangeReq& req) const {
    auto units = unitsOf(req.quantity);
    if (!units) return units.error();
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto item = lockedItemOnSale(tx, req.itemId);
        if (!item) return item.error();
        if (auto st = checkWindow(*item, db::now()); !st) return st;
        if (auto st = checkStock(*item, *units); !st) return st;
        if (auto st = checkLimit(tx, *item, userId, *units); !st) return st;
        auto total = priceOf(*item, *units);
        if (!total) return total.error();
        if (auto st = debit(tx, userId, *total); !st) return st;
        if (auto st = takeStock(tx, *item, *units); !st) return st;
        ExchangeOrder order = orderOf(userId, *item, *units, *total, req);
        return db::create(tx, order);
    });
}

}  // namespace brivanta::shop
