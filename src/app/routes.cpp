/*
 * Assembles the HTTP side of the server from services that are already built. Routers fills one
 * route table, area by area; BuildDispatcher takes that table, derives the API document from it,
 * adds the handlers for the API browser and the console, and wraps everything in a dispatcher that
 * is const from then on. Missing page assets are only logged, so the API itself still starts.
 */
#include "app/routes.hpp"

#include "administration/routes.hpp"
#include "app/services.hpp"
#include "community/routes.hpp"
#include "core/access_log.hpp"
#include "core/logger.hpp"
#include "encyclopedia/routes.hpp"
#include "files/routes.hpp"
#include "http/console_files.hpp"
#include "http/limit_gate.hpp"
#include "http/swagger.hpp"
#include "identity/routes.hpp"
#include "location/routes.hpp"
#include "plant/routes.hpp"
#include "profile/routes.hpp"
#include "recognition/routes.hpp"
#include "rewards/routes.hpp"
#include "shop/routes.hpp"
#include "statistics/routes.hpp"

namespace brivanta::app {

http::RouteTable Routers(Services& services) {
    http::RouteTable table;
    // The table gets its limit gate before any area registers a route.
    table.limitWith(http::limitGate(services.limits));
    // Each area in turn, with its gates first: the order is that of the API document.
    identity::registerRoutes(table, services.users, services.jwt, services.captchas, services.signInLockout);
    files::registerRoutes(table, services.files);
    plant::registerRoutes(table, services.plants);
    community::registerRoutes(table, services.topics, services.posts, services.callbacks);
    encyclopedia::registerRoutes(table, services.wikiClasses, services.wikis);
    rewards::registerRoutes(table, services.levelConfig, services.badgeConfig);
    administration::registerRoutes(table, services.roles, services.menus, services.clients);
    shop::registerRoutes(table, services.shop);
    statistics::registerRoutes(table, services.statistics);
    profile::registerRoutes(table, services.profiles);
    recognition::registerRoutes(table, services.ocr, services.limits);
    location::registerRoutes(table, services.location);
    return table;
}

std::shared_ptr<const http::Dispatcher> BuildDispatcher(const config::Config& cfg, Services& services,
                                                        bool logRequests) {
    http::RouteTable table = Routers(services);
    const std::string assets = http::findSwaggerAssets();
    if (assets.empty()) log::warn("swagger-ui-dist not found; the API browser serves only its page and document");
    // At most one console warning is logged: missing libraries are reported only when the pages
    // themselves were found.
    const http::ConsoleAssets console = http::findConsoleAssets();
    if (console.pages.empty()) log::warn("the console's files were not found; /console/ answers 404");
    else if (console.libraries.empty()) log::warn("the console's libraries were not found (node_modules)");
    // The API document is built here from the table, so the table must already hold every route;
    // one registered later would be absent from it. Both prefixes lie at the root, outside the
    // router prefix, which the handlers receive separately.
    std::vector<http::PrefixHandler> root{
        {"/swagger", http::swaggerHandler(http::buildApiDocument(table, cfg.system.routerPrefix, cfg.system.maxPageSize), assets)},
        {"/console", http::consoleHandler(console, cfg.system.routerPrefix)}};
    // Null when logger.access-log is off. This switch is independent of logRequests, which is
    // passed through to the dispatcher unchanged.
    auto accessLog = cfg.logger.accessLog ? std::make_unique<core::AccessLog>(cfg.logger.director, cfg.logger.retentionDay)
                                          : nullptr;
    return std::make_shared<const http::Dispatcher>(table, cfg.system.routerPrefix, std::move(root), logRequests,
                                                    std::move(accessLog));
}

}  // namespace brivanta::app
