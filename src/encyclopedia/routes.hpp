#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service {
class WikiClassService;
class WikiService;
}  // namespace brivanta::service

namespace brivanta::encyclopedia {

// The /wiki-class and /wiki routes: writes are console routes, reads and stars private ones.
void registerRoutes(http::RouteTable& table, const service::WikiClassService& classes,
                    const service::WikiService& wikis);

}  // namespace brivanta::encyclopedia
