#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class ExchangeService; }

namespace brivanta::api {

// The /exchange routes: the shop for every signed-in user, items and orders for the console.
class ExchangeApi {
public:
    explicit ExchangeApi(const service::ExchangeService& shop) : shop_(shop) {}

    void UserItemList(http::Context& c) const;
    // The item on sale of the query's "id".
    void UserItemDetail(http::Context& c) const;
    void UserExchange(http::Context& c) const;
    void UserOrderList(http::Context& c) const;

    void CreateItem(http::Context& c) const;
    void UpdateItem(http::Context& c) const;
    void DeleteItem(http::Context& c) const;
    void AdminItemList(http::Context& c) const;
    void AdminOrderList(http::Context& c) const;
    void UpdateOrderStatus(http::Context& c) const;

private:
    const service::ExchangeService& shop_;
};

}  // namespace brivanta::api
