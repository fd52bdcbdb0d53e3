#pragma once
#include <memory>

#include "config/config.hpp"
#include "http/dispatcher.hpp"

namespace brivanta::initialize {

// Every route of the API with its group's middleware, public routes first.
http::RouteTable Routers();

// The routes under the configured prefix plus the API browser at the root.
std::shared_ptr<const http::Dispatcher> BuildDispatcher(const config::Config& cfg, bool logRequests);

}  // namespace brivanta::initialize
