#pragma once
// The sunlight shop: items kept by the console, redeemed by users, and the orders that follow.
// Money moves only by guarded arithmetic in the database, inside one transaction that holds the
// item's row (or the order's, to cancel), so that parallel requests spend and refund exactly once.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shop/exchange_order.hpp"
#include "shop/exchange_requests.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::shop {

// The most units one redeem may ask for.
inline constexpr int64_t kMaxRedeemQuantity = 10000;

class ExchangeService {
public:
    explicit ExchangeService(db::Database& database) : database_(database) {}

    template <class T> struct Page {
        std::vector<T> list;
        int64_t total = 0;
    };

    // Refused input (a cost below 1, a time that does not parse) fails as Invalid and stores nothing.
    Status CreateItem(const ExchangeItemCreateReq& req) const;
    Status UpdateItem(const ExchangeItemUpdateReq& req) const;
    // Soft delete; orders keep the item's name and type. An unknown id succeeds.
    Status DeleteItem(const std::string& id) const;
    // Filtered by type, status and name, by "sort asc, created_at desc", with pictures.
    Result<Page<ExchangeItem>> AdminItemList(const ExchangeItemListReq& req) const;
    // The same over the items on sale only, whatever the request's status.
    Result<Page<ExchangeItem>> UserItemList(const ExchangeItemListReq& req) const;
    // An item on sale with its picture; any other id is not found.
    Result<ExchangeItem> UserItemDetail(const std::string& id) const;

    // Spends the caller's sunlight on `quantity` units. Refusals carry the caller's text; an
    // unsound quantity or price fails as Invalid.
    Status UserExchange(const std::string& userId, const ExchangeReq& req) const;
    // Newest first, each with its item (null once deleted) and the item's picture.
    Result<Page<ExchangeOrder>> AdminOrderList(const ExchangeOrderListReq& req) const;
    // The caller's orders only; the request's userId and keyword are not used.
    Result<Page<ExchangeOrder>> UserOrderList(const std::string& userId,
                                                     const ExchangeOrderListReq& req) const;
    // Status 5 cancels: refunds the sunlight and restocks a limited item, once. A cancelled order
    // is final ("订单已取消"); any other status of an unknown id changes nothing and succeeds.
    Status UpdateOrderStatus(const ExchangeOrderUpdateReq& req) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::shop
