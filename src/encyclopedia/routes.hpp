#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::encyclopedia {
class WikiClassService;
class WikiService;
}  // namespace brivanta::encyclopedia

namespace brivanta::encyclopedia {

// The /wiki-class and /wiki routes: writes are console routes, reads and stars private ones.
void registerRoutes(http::RouteTable& table, const WikiClassService& classes,
                    const WikiService& wikis);

}  // namespace brivanta::encyclopedia
