/*
 * Maps one redeem to a row of the order table and names the statuses that the shop's code tests.
 * Redeeming fills a record and inserts it within its transaction; the console's changes later
 * write single columns such as status and tracking number. A cancellation reads the stored cost
 * and quantity to give both back, so these must stay as they were charged.
 */
#pragma once
#include <optional>

#include "db/relations.hpp"
#include "shop/exchange_item.hpp"

namespace brivanta::shop {

// The first status of an order that has to be shipped; one for a virtual item starts as
// kOrderCompleted.
inline constexpr int kOrderPlaced = 1;
inline constexpr int kOrderCompleted = 4;
inline constexpr int kOrderCancelled = 5;  // final: the sunlight went back once

// One redeem. The item's name and type are copied so that the order outlives the item.
struct ExchangeOrder : BaseModel {
    std::string UserId;
    std::string ItemId;
    std::string ItemName;
    // Three units at 200 store 600, and a refund returns that 600 even if the item's price has
    // changed since.
    int64_t CostSunlight = 0;  // for the whole order
    // A cancellation adds this number back to the stock of a limited item.
    int Quantity = 0;
    int Status = 0;
    std::string ItemType;
    std::string RecipientName;
    std::string Phone;
    std::string Address;
    std::string TrackingNo;
    std::string Remark;
    // Set at the redeem for a virtual item, otherwise when the console sets kOrderCompleted.
    std::optional<db::Time> CompletedAt;
    // Not a column of its own: the listings fill it by preloading through ItemId, while a
    // cancellation works from the order's own fields.
    std::optional<ExchangeItem> Item;

    static const db::Schema<ExchangeOrder>& schema() {
        // Built once, on the first call, and shared by later ones.
        static const auto s = db::Schema<ExchangeOrder>("ExchangeOrder")
                                  .fixedTable("brivanta_exchange_order")
                                  .base()
                                  .indexOn("created_at")
                                  .col("user_id", &ExchangeOrder::UserId, "userId").size(50).notNull().index()
                                  .col("item_id", &ExchangeOrder::ItemId, "itemId").size(50).notNull().index()
                                  .col("item_name", &ExchangeOrder::ItemName, "itemName").size(100)
                                  .col("cost_sunlight", &ExchangeOrder::CostSunlight, "costSunlight").notNull().def("0")
                                  .col("quantity", &ExchangeOrder::Quantity, "quantity").notNull().def("1")
                                  .col("status", &ExchangeOrder::Status, "status").notNull().def("1")
                                  .indexOn({"status", "created_at"})  // the console's list of one status
                                  .col("item_type", &ExchangeOrder::ItemType, "itemType").size(20)
                                  .col("recipient_name", &ExchangeOrder::RecipientName, "recipientName").size(50)
                                  .col("phone", &ExchangeOrder::Phone, "phone").size(20)
                                  .col("address", &ExchangeOrder::Address, "address").size(255)
                                  .col("tracking_no", &ExchangeOrder::TrackingNo, "trackingNo").size(100)
                                  .col("remark", &ExchangeOrder::Remark, "remark").size(255)
                                  .col("completed_at", &ExchangeOrder::CompletedAt, "completedAt")
                                  .belongsTo("Item", &ExchangeOrder::Item, &ExchangeOrder::ItemId, "item");
        return s;
    }
};

inline void to_json(Json& j, const ExchangeOrder& record) { j = db::recordJson(record); }

}  // namespace brivanta::shop
