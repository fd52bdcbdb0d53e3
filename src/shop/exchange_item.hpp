#pragma once
#include <optional>

#include "db/relations.hpp"
#include "files/oss.hpp"

namespace brivanta::shop {

inline constexpr int kItemOnSale = 1;
inline constexpr const char* kVirtualItem = "VIRTUAL";

// One item of the sunlight shop. A negative stock is unlimited; a limit of 0 or less is none.
struct ExchangeItem : BaseModel {
    std::string Name;
    std::string Description;
    std::string ImageId;  // files::Oss id
    std::string Type;     // "VIRTUAL" is delivered at once; anything else is shipped
    int64_t CostSunlight = 0;  // per unit
    int Stock = 0;
    int LimitPerUser = 0;
    int Status = 0;  // kItemOnSale, or off the shelf
    int Sort = 0;
    std::optional<db::Time> StartTime;
    std::optional<db::Time> EndTime;
    std::optional<files::Oss> Image;

    static const db::Schema<ExchangeItem>& schema() {
        // Zero values are left to the defaults on insert: an item created with stock 0 is unlimited.
        static const auto s = db::Schema<ExchangeItem>("ExchangeItem")
                                  .fixedTable("brivanta_exchange_item")
                                  .base()
                                  .indexOn("created_at")
                                  .col("name", &ExchangeItem::Name, "name").size(100).notNull()
                                  .col("description", &ExchangeItem::Description, "description").longText()
                                  .col("image_id", &ExchangeItem::ImageId, "imageId").size(50)
                                  .col("type", &ExchangeItem::Type, "type").size(20).notNull().def("'PHYSICAL'")
                                  .col("cost_sunlight", &ExchangeItem::CostSunlight, "costSunlight").notNull().def("0")
                                  .col("stock", &ExchangeItem::Stock, "stock").notNull().def("-1")
                                  .col("limit_per_user", &ExchangeItem::LimitPerUser, "limitPerUser").notNull().def("0")
                                  .col("status", &ExchangeItem::Status, "status").notNull().def("1")
                                  .col("sort", &ExchangeItem::Sort, "sort").notNull().def("0")
                                  .col("start_time", &ExchangeItem::StartTime, "startTime")
                                  .col("end_time", &ExchangeItem::EndTime, "endTime")
                                  .belongsTo("Image", &ExchangeItem::Image, &ExchangeItem::ImageId, "image");
        return s;
    }
};

inline void to_json(Json& j, const ExchangeItem& record) { j = db::recordJson(record); }

}  // namespace brivanta::shop
