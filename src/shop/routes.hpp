#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::shop { class ExchangeService; }

namespace brivanta::shop {

// The shop for every signed-in user; its items and orders under /exchange/item and
// /exchange/order for the console.
void registerRoutes(http::RouteTable& table, const ExchangeService& shop);

}  // namespace brivanta::shop
