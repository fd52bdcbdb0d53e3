#include "shop/routes.hpp"

#include <memory>

#include "http/routes.hpp"
#include "shop/exchange_api.hpp"
#include "shop/exchange_requests.hpp"

namespace brivanta::shop {

void registerRoutes(http::RouteTable& table, const service::ExchangeService& shop) {
    using http::Group;
    http::ApiRoutes routes(table, "ExchangeApi", std::make_shared<const api::ExchangeApi>(shop));
    routes.get("/exchange/list", Group::Private, BRIVANTA_HANDLER(UserItemList))
        .query<request::ExchangeItemListReq>()
        .summary("兑换商品列表");
    routes.get("/exchange/detail", Group::Private, BRIVANTA_HANDLER(UserItemDetail)).params({"id"}).summary("兑换商品详情");
    routes.post("/exchange/redeem", Group::Private, BRIVANTA_HANDLER(UserExchange))
        .json<request::ExchangeReq>()
        .summary("兑换商品");
    routes.get("/exchange/orders", Group::Private, BRIVANTA_HANDLER(UserOrderList))
        .query<request::ExchangeOrderListReq>()
        .summary("我的兑换订单");
    routes.post("/exchange/item/create", Group::Console, BRIVANTA_HANDLER(CreateItem))
        .json<request::ExchangeItemCreateReq>()
        .summary("创建兑换商品");
    routes.post("/exchange/item/update", Group::Console, BRIVANTA_HANDLER(UpdateItem))
        .json<request::ExchangeItemUpdateReq>()
        .summary("更新兑换商品");
    routes.post("/exchange/item/delete", Group::Console, BRIVANTA_HANDLER(DeleteItem))
        .json<request::ExchangeItemDeleteReq>()
        .summary("删除兑换商品");
    routes.post("/exchange/item/list", Group::Console, BRIVANTA_HANDLER(AdminItemList))
        .json<request::ExchangeItemListReq>()
        .summary("兑换商品列表(后台)");
    routes.post("/exchange/order/list", Group::Console, BRIVANTA_HANDLER(AdminOrderList))
        .json<request::ExchangeOrderListReq>()
        .summary("兑换订单列表(后台)");
    routes.post("/exchange/order/update", Group::Console, BRIVANTA_HANDLER(UpdateOrderStatus))
        .json<request::ExchangeOrderUpdateReq>()
        .summary("更新兑换订单");
}

}  // namespace brivanta::shop
