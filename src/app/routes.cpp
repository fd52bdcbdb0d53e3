#include "app/routes.hpp"

#include "app/services.hpp"
#include "core/logger.hpp"
#include "files/routes.hpp"
#include "http/swagger.hpp"
#include "identity/routes.hpp"
#include "plant/routes.hpp"
#include "rewards/routes.hpp"

namespace brivanta::app {

http::RouteTable Routers([[maybe_unused]] Services& services) {
    http::RouteTable table;
    // Area routers: every public route first, then the private ones, in the table's order.
    identity::registerRoutes(table, services.users, services.jwt, services.captchas);
    router::InitOssRouter(table);
    router::InitMyPlantRouter(table);
    router::InitConfigRouter(table);
    return table;
}

std::shared_ptr<const http::Dispatcher> BuildDispatcher(const config::Config& cfg, Services& services,
                                                        bool logRequests) {
    http::RouteTable table = Routers(services);
    const std::string assets = http::findSwaggerAssets();
    if (assets.empty()) log::warn("swagger-ui-dist not found; the API browser serves only its page and document");
    std::vector<http::PrefixHandler> root{
        {"/swagger", http::swaggerHandler(http::buildApiDocument(table, cfg.system.routerPrefix), assets)}};
    return std::make_shared<const http::Dispatcher>(table, cfg.system.routerPrefix, std::move(root), logRequests);
}

}  // namespace brivanta::app
