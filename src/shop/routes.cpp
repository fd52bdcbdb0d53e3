/*
 * Binds the shop's HTTP paths to ExchangeService. Each route states its group, its texts and how a
 * failure is reported, then hands the bound request to one service call; the list routes also pass
 * the result through http::paged with the request. User routes are in the Private group and
 * console routes in the Console group. The handlers hold the service by reference, so it must
 * outlive the route table.
 */
#include "shop/routes.hpp"

#include "db/record_schema.hpp"
#include "http/routes.hpp"
#include "shop/exchange_requests.hpp"
#include "shop/exchange_service.hpp"

namespace brivanta::shop {

namespace {

using http::Caller;
using http::Group;

// A refusal (refused input, a business rule) is the caller's to read and not worth a log entry;
// anything else is logged and answered with the route's message.
constexpr http::Failure unlessRefused(std::string_view message, std::string_view logged = {}) {
    // showCause lets a refusal's own text reach the caller in place of the general message, while
    // LogWhen::Internal keeps such refusals out of the log. Without a second argument, `logged`
    // stays empty.
    return {.message = message, .logged = logged, .showCause = true, .logWhen = http::LogWhen::Internal};
}

void registerUserRoutes(http::Routes& routes, const ExchangeService& shop) {
    routes.get("/exchange/list", Group::Private, "UserItemList")
        .summary("兑换商品列表")
        .fails({.message = "获取失败", .logged = "获取商品列表失败"})
        .query([&shop](const ExchangeItemListReq& in) { return http::paged(in, shop.UserItemList(in)); });
    routes.get("/exchange/detail", Group::Private, "UserItemDetail")
        .summary("兑换商品详情")
        .params({"id"})
        .fails({.message = "商品不存在", .logWhen = http::LogWhen::UnlessNotFound})
        .run([&shop](http::Context& c, const http::Query& q) {
            const std::string id = q["id"];
            // An empty id is answered here, with a text of its own, and does not reach the
            // service.
            if (id.empty()) return http::FailWithMsg(c, "参数错误");
            // This handler writes its own answer, so the failure is given again here; keep it the
            // same as the one in fails above.
            http::answer(c, shop.UserItemDetail(id), {.message = "商品不存在", .logWhen = http::LogWhen::UnlessNotFound});
        });
    routes.post("/exchange/redeem", Group::Private, "UserExchange")
        .limit(core::LimitClass::Writes)
        .summary("兑换商品")
        .ok("兑换成功")
        .fails(unlessRefused("兑换失败"))
        .json([&shop](const Caller& who, const ExchangeReq& in) { return shop.UserExchange(who.id, in); });
    // The user id comes from the caller, not from the query, so a userId sent in the request does
    // not widen the list.
    routes.get("/exchange/orders", Group::Private, "UserOrderList")
        .summary("我的兑换订单")
        .fails({.message = "获取失败", .logged = "获取订单列表失败"})
        .query([&shop](const Caller& who, const ExchangeOrderListReq& in) {
            return http::paged(in, shop.UserOrderList(who.id, in));
        });
}

void registerConsoleRoutes(http::Routes& routes, const ExchangeService& shop) {
    routes.post("/exchange/item/create", Group::Console, "CreateItem")
        .summary("创建兑换商品")
        .ok("创建成功")
        .fails(unlessRefused("创建失败", "创建兑换商品失败"))
        .json([&shop](const ExchangeItemCreateReq& in) { return shop.CreateItem(in); });
    routes.post("/exchange/item/update", Group::Console, "UpdateItem")
        .summary("更新兑换商品")
        .ok("更新成功")
        .fails(unlessRefused("更新失败", "更新兑换商品失败"))
        .json([&shop](const ExchangeItemUpdateReq& in) { return shop.UpdateItem(in); });
    routes.post("/exchange/item/delete", Group::Console, "DeleteItem")
        .summary("删除兑换商品")
        .ok("删除成功")
        .fails({.message = "删除失败", .logged = "删除兑换商品失败"})
        .json([&shop](const ExchangeItemDeleteReq& in) { return shop.DeleteItem(in.id); });
    routes.post("/exchange/item/list", Group::Console, "AdminItemList")
        .summary("兑换商品列表(后台)")
        .fails({.message = "获取失败", .logged = "获取商品列表失败"})
        .json([&shop](const ExchangeItemListReq& in) { return http::paged(in, shop.AdminItemList(in)); });
    routes.post("/exchange/order/list", Group::Console, "AdminOrderList")
        .summary("兑换订单列表(后台)")
        .fails({.message = "获取失败", .logged = "获取订单列表失败"})
        .json([&shop](const ExchangeOrderListReq& in) { return http::paged(in, shop.AdminOrderList(in)); });
    // showCause passes on the service's own words, such as the refusal to change a cancelled
    // order. Unlike the item routes this one sets no logWhen, so the default rule for logging
    // applies.
    routes.post("/exchange/order/update", Group::Console, "UpdateOrderStatus")
        .summary("更新兑换订单")
        .ok("更新成功")
        .fails({.message = "更新失败", .logged = "更新订单状态失败", .showCause = true})
        .json([&shop](const ExchangeOrderUpdateReq& in) { return shop.UpdateOrderStatus(in); });
}

}  // namespace

void registerRoutes(http::RouteTable& table, const ExchangeService& shop) {
    http::Routes routes(table, "ExchangeApi",
                        "The sunlight shop: items, redeeming, orders; the console keeps items and orders.");
    registerUserRoutes(routes, shop);
    registerConsoleRoutes(routes, shop);
}

}  // namespace brivanta::shop
