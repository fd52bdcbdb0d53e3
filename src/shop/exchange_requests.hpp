#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/fields.hpp"
#include "core/paging.hpp"
#include "db/text_rules.hpp"
#include "shop/exchange_item.hpp"
#include "shop/exchange_order.hpp"

namespace brivanta::shop {

// startTime and endTime: "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD" in UTC, or empty for none.
struct ExchangeItemCreateReq {
    using Stores = ExchangeItem;
    std::string name, description, imageId, type;
    int64_t costSunlight = 0;
    int stock = 0;  // 0: unlimited
    int limitPerUser = 0;
    int sort = 0;
    std::string startTime, endTime;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name", s.name, fields::Required); v("description", s.description); v("imageId", s.imageId);
        v("type", s.type, fields::Required); v("costSunlight", s.costSunlight, fields::Required | fields::Min1);
        v("stock", s.stock); v("limitPerUser", s.limitPerUser); v("sort", s.sort);
        v("startTime", s.startTime); v("endTime", s.endTime);
    }
};

// Every field is written; an omitted one blanks its column (an omitted status takes the item off
// the shelf), except the times, which an empty text leaves as they are.
struct ExchangeItemUpdateReq {
    using Stores = ExchangeItem;
    std::string id, name, description, imageId, type;
    int64_t costSunlight = 0;
    int stock = 0, limitPerUser = 0, status = 0, sort = 0;
    std::string startTime, endTime;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("name", s.name); v("description", s.description);
        v("imageId", s.imageId); v("type", s.type); v("costSunlight", s.costSunlight); v("stock", s.stock);
        v("limitPerUser", s.limitPerUser); v("status", s.status); v("sort", s.sort);
        v("startTime", s.startTime); v("endTime", s.endTime);
    }
};

struct ExchangeItemDeleteReq {
    std::string id;
    template <class S, class V> static void fields(S& s, V& v) { v("id", s.id, fields::Required); }
};

// keyword matches inside the name; an empty type and a status of 0 filter nothing.
struct ExchangeItemListReq {
    using Stores = ExchangeItem;
    int64_t current = 0, pageSize = 0;
    std::string keyword, type;
    int64_t status = 0;
    core::PageInfo paging() const { return core::PageInfo{current, pageSize, keyword}; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("current", s.current); v("pageSize", s.pageSize);
        v("keyword", s.keyword, fields::maxChars(db::textSize<ExchangeItem>("name")));
        v("type", s.type); v("status", s.status);
    }
};

// keyword matches inside the item name or the recipient name.
struct ExchangeOrderListReq {
    using Stores = ExchangeOrder;
    int64_t current = 0, pageSize = 0;
    std::string keyword;
    int64_t status = 0;
    std::string userId;
    core::PageInfo paging() const { return core::PageInfo{current, pageSize, keyword}; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("current", s.current); v("pageSize", s.pageSize);
        v("keyword", s.keyword, fields::maxChars(std::max(db::textSize<ExchangeOrder>("item_name"),
                                                          db::textSize<ExchangeOrder>("recipient_name"))));
        v("status", s.status); v("userId", s.userId);
    }
};

// A quantity of 0 or less buys one unit.
struct ExchangeReq {
    using Stores = ExchangeOrder;
    std::string itemId;
    int64_t quantity = 0;
    std::string recipientName, phone, address;
    template <class S, class V> static void fields(S& s, V& v) {
        v("itemId", s.itemId, fields::Required); v("quantity", s.quantity);
        v("recipientName", s.recipientName); v("phone", s.phone); v("address", s.address);
    }
};

// trackingNo and remark are written only when not empty.
struct ExchangeOrderUpdateReq {
    using Stores = ExchangeOrder;
    std::string id;
    int status = 0;
    std::string trackingNo, remark;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("status", s.status, fields::Required);
        v("trackingNo", s.trackingNo); v("remark", s.remark);
    }
};

}  // namespace brivanta::shop
