/*
 * Builds the route table and the dispatcher that serves it. Routers attaches the Private and
 * Console middleware and lets the area routers add their routes; BuildDispatcher then uses that
 * one table both for the API document and for dispatching, so a route added to an area router
 * reaches both.
 */
#include "initialize/router.hpp"

#include "core/logger.hpp"
#include "docs/swagger.hpp"
#include "middleware/auth.hpp"
#include "router/plant/config_router.hpp"
#include "router/plant/my_plant_router.hpp"
#include "router/system/auth_router.hpp"
#include "router/system/oss_router.hpp"

namespace brivanta::initialize {

http::RouteTable Routers() {
    http::RouteTable table;
    table.use(http::Group::Private, middleware::AuthMiddleware);
    table.use(http::Group::Console, middleware::ConsoleMiddleware);
    // Area routers: every public route first, then the private ones, in the table's order.
    router::InitAuthRouter(table);
    router::InitAuthPrivateRouter(table);
    router::InitOssRouter(table);
    router::InitMyPlantRouter(table);
    router::InitConfigRouter(table);
    return table;
}

std::shared_ptr<const http::Dispatcher> BuildDispatcher(const config::Config& cfg, bool logRequests) {
    http::RouteTable table = Routers();
    const std::string assets = docs::findSwaggerAssets();
    if (assets.empty()) log::warn("swagger-ui-dist not found; the API browser serves only its page and document");
    std::vector<http::PrefixHandler> root{
        {"/swagger", docs::swaggerHandler(docs::buildApiDocument(table, cfg.system.routerPrefix), assets)}};
    // The dispatcher gets the same prefix as the document, so that documented paths and served
    // ones agree.
    return std::make_shared<const http::Dispatcher>(table, cfg.system.routerPrefix, std::move(root), logRequests);
}

}  // namespace brivanta::initialize
