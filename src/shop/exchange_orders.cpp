// Orders: the two listings and the console's status changes, of which a cancellation gives the
// sunlight and the units back exactly once.
#include "db/database.hpp"
#include "db/like.hpp"
#include "db/query.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_service.hpp"

namespace brivanta::shop {

namespace {

// `console`: every user's orders, whose total may be one counted a few seconds ago; a user's
// own are counted through their index.
Result<ExchangeService::Page<ExchangeOrder>> orderPage(db::Query<ExchangeOrder> q,
                                                       const ExchangeOrderListReq& req, bool console) {
    if (req.status != 0) q.where("status = ?", req.status);
    auto total = console ? db::Query<ExchangeOrder>(q).recentCount() : db::Query<ExchangeOrder>(q).count();
    if (!total) return total.error();
    auto list = q.order("created_at desc").page(req.paging()).preload("Item.Image").find();
    if (!list) return list.error();
    return ExchangeService::Page<ExchangeOrder>{std::move(*list), *total};
}

// Units back to a limited item (an unlimited or deleted one stays as it is), then the sunlight to
// the user: the item's row before the profile's, as a redeem takes them.
Status refund(db::Executor& tx, const ExchangeOrder& order) {
    auto restocked = db::Query<ExchangeItem>(tx)
                         .where("id = ? AND stock >= 0", order.ItemId)
                         .updates({{"stock", db::Expr{"stock + ?", {int64_t(order.Quantity)}}}});
    if (!restocked) return restocked.error();
    auto refunded = db::Query<rewards::UserProfile>(tx)
                        .where("user_id = ?", order.UserId)
                        .updates({{"current_sunlight", db::Expr{"current_sunlight + ?", {order.CostSunlight}}}});
    if (!refunded) return refunded.error();
    return {};
}

std::vector<db::Set> changesOf(const ExchangeOrderUpdateReq& req) {
    std::vector<db::Set> sets{{"status", req.status}};
    if (!req.trackingNo.empty()) sets.emplace_back("tracking_no", req.trackingNo);
    if (!req.remark.empty()) sets.emplace_back("remark", req.remark);
    if (req.status == kOrderCompleted) sets.emplace_back("completed_at", db::now());
    return sets;
}

}  // namespace

Result<ExchangeService::Page<ExchangeOrder>> ExchangeService::AdminOrderList(
    const ExchangeOrderListReq& req) const {
    db::Query<ExchangeOrder> q(database_);
    if (!req.userId.empty()) q.where("user_id = ?", req.userId);
    if (!req.keyword.empty()) {
        const std::string pattern = db::containsPattern(req.keyword);
        const db::Engine engine = database_.engine();
        q.where(db::containsCondition(engine, "item_name") + " OR " + db::containsCondition(engine, "recipient_name"),
                pattern, pattern);
    }
    return orderPage(std::move(q), req, true);
}

Result<ExchangeService::Page<ExchangeOrder>> ExchangeService::UserOrderList(
    const std::string& userId, const ExchangeOrderListReq& req) const {
    db::Query<ExchangeOrder> q(database_);
    q.where("user_id = ?", userId);
    return orderPage(std::move(q), req, false);
}

Status ExchangeService::UpdateOrderStatus(const ExchangeOrderUpdateReq& req) const {
    const bool cancel = req.status == kOrderCancelled;
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Held until the commit: a second change of the same order waits and then sees this one.
        auto order = db::Query<ExchangeOrder>(tx).where("id = ?", req.id).forUpdate().take();
        if (!order) return order.error().notFound() && !cancel ? Status{} : Status{order.error()};
        if (order->Status == kOrderCancelled) return makeError("订单已取消", ErrorKind::Conflict);
        if (cancel)
            if (auto st = refund(tx, *order); !st) return st;
        auto r = db::Query<ExchangeOrder>(tx).where("id = ?", req.id).updates(changesOf(req));
        if (!r) return r.error();
        return {};
    });
}

}  // namespace brivanta::shop
