/*
 * Turns HTTP requests into calls of the shop service and their results into answers. Most handlers
 * bind a request struct from the query or the JSON body, stop with a fixed message when that
 * fails, then hand the service's result to http::answer with one text for the client and often
 * another for the log. Where a route works for one user, the id comes from auth::GetUserId and not
 * from the request.
 */
#include "shop/exchange_api.hpp"

#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"
#include "shop/exchange_service.hpp"

namespace brivanta::api {

namespace {

constexpr const char* kBindFailure = "请求参数错误";

// A refusal (refused input, a business rule) is the caller's to read and not worth a log entry;
// anything else is logged and answered with the route's message.
template <class R> http::Failure unlessRefused(const R& result, http::Failure failed) {
    // The route's settings come in by value, so a refusal changes them for this answer alone; a
    // success or an internal error returns them as they were.
    if (!result.ok() && !result.error().internal()) {
        failed.showCause = true;
        failed.log = false;
    }
    return failed;
}

template <class T, class Req>
void answerPage(http::Context& c, Result<service::ExchangeService::Page<T>>&& page, const Req& req,
                std::string_view logged) {
    // The total comes from the service's count and not from the list's length, since the list
    // holds a single page.
    http::answer(c, std::move(page), {.message = "获取失败", .logged = logged},
                 [&](service::ExchangeService::Page<T>& p) {
                     return response::pageOf(std::move(p.list), p.total, req.current, req.pageSize);
                 });
}

}  // namespace

void ExchangeApi::UserItemList(http::Context& c) const {
    request::ExchangeItemListReq req;
    if (!http::bindQuery(c, req)) return response::FailWithMsg(c, kBindFailure);
    answerPage(c, shop_.UserItemList(req), req, "获取商品列表失败");
}

void ExchangeApi::UserItemDetail(http::Context& c) const {
    const std::string id = c.query("id");
    if (id.empty()) return response::FailWithMsg(c, "参数错误");
    auto item = shop_.UserItemDetail(id);
    // An unknown id and an item off the shelf both count as not found, an ordinary miss that is
    // not logged. The ok() test comes first because error() is read only on a failure.
    http::answer(c, item, {.message = "商品不存在", .log = !item.ok() && !item.error().notFound()});
}

void ExchangeApi::UserExchange(http::Context& c) const {
    request::ExchangeReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    auto st = shop_.UserExchange(auth::GetUserId(c), req);
    // The result is kept in a variable because it is read twice, for the answer and for the choice
    // of what to show and log.
    http::answer(c, st, "兑换成功", unlessRefused(st, {.message = "兑换失败"}));
}

void ExchangeApi::UserOrderList(http::Context& c) const {
    request::ExchangeOrderListReq req;
    if (!http::bindQuery(c, req)) return response::FailWithMsg(c, kBindFailure);
    // A userId in the query has no effect here: the service filters on the signed-in user's id.
    answerPage(c, shop_.UserOrderList(auth::GetUserId(c), req), req, "获取订单列表失败");
}

void ExchangeApi::CreateItem(http::Context& c) const {
    request::ExchangeItemCreateReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    auto st = shop_.CreateItem(req);
    http::answer(c, st, "创建成功", unlessRefused(st, {.message = "创建失败", .logged = "创建兑换商品失败"}));
}

void ExchangeApi::UpdateItem(http::Context& c) const {
    request::ExchangeItemUpdateReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    auto st = shop_.UpdateItem(req);
    http::answer(c, st, "更新成功", unlessRefused(st, {.message = "更新失败", .logged = "更新兑换商品失败"}));
}

void ExchangeApi::DeleteItem(http::Context& c) const {
    request::ExchangeItemDeleteReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // Only a failed query is an error, so the service does not report an id without a row.
    http::answer(c, shop_.DeleteItem(req.id), "删除成功", {.message = "删除失败", .logged = "删除兑换商品失败"});
}

void ExchangeApi::AdminItemList(http::Context& c) const {
    request::ExchangeItemListReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // Takes the same request as UserItemList, but from the body, and its status filter counts
    // here.
    answerPage(c, shop_.AdminItemList(req), req, "获取商品列表失败");
}

void ExchangeApi::AdminOrderList(http::Context& c) const {
    request::ExchangeOrderListReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // Here the request's userId does filter, and an empty one lists the orders of every user.
    answerPage(c, shop_.AdminOrderList(req), req, "获取订单列表失败");
}

void ExchangeApi::UpdateOrderStatus(http::Context& c) const {
    request::ExchangeOrderUpdateReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // An order already cancelled is refused by the service, and showCause lets the console read
    // that reason.
    http::answer(c, shop_.UpdateOrderStatus(req), "更新成功",
                 {.message = "更新失败", .logged = "更新订单状态失败", .showCause = true});
}

}  // namespace brivanta::api
