#pragma once
#include <memory>

#include "core/config.hpp"
#include "http/dispatcher.hpp"

namespace brivanta::app {

struct Services;

// Every route of the API with its group's middleware, public routes first.
http::RouteTable Routers(Services& services);

// The routes under the configured prefix plus the API browser at the root; with
// logger.access-log, their access log.
std::shared_ptr<const http::Dispatcher> BuildDispatcher(const config::Config& cfg, Services& services,
                                                        bool logRequests);

}  // namespace brivanta::app
