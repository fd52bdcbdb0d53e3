#pragma once
// Finds the route of a request and runs its middleware chain and handler: the HTTP front
// without the network, so that it can be exercised directly.
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/route_metrics.hpp"
#include "http/routes.hpp"

namespace brivanta::core {
class AccessLog;
class MetricsText;
}  // namespace brivanta::core

namespace brivanta::http {

// Serves GET for every path below `prefix` at the server root (outside the router prefix).
struct PrefixHandler {
    std::string prefix;
    Handler handler;
};

// Where a request runs: on the network threads (404s, redirects, the API browser), on the
// workers, or on the threads kept for routes that call outside services.
enum class Target { Front, Worker, Outside };

// The header that carries a request's id, both ways.
inline constexpr std::string_view kRequestIdHeader = "X-Request-Id";

class Dispatcher {
public:
    Dispatcher(const RouteTable& table, const std::string& routerPrefix,
               std::vector<PrefixHandler> rootHandlers, bool logRequests);
    // With `accessLog`, every request answered gets its line there.
    Dispatcher(const RouteTable& table, const std::string& routerPrefix,
               std::vector<PrefixHandler> rootHandlers, bool logRequests,
               std::unique_ptr<core::AccessLog> accessLog);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Always leaves an answer in the context: the handler's, a redirect, 404 or 500. Every
    // answer names the request's id in X-Request-Id: the one a trusted proxy sent, else a new
    // one; log lines written while it runs carry the same id.
    void dispatch(Context& c) const;
    // Returns once the access log has written every request answered so far.
    void flushAccessLog() const;
    // A request the HTTP parser refused (413, 431) before any route saw it: its access-log
    // line, with the peer's address ("203.0.113.7") and the id its answer named.
    void recordRefusal(int status, const std::string& peer, const std::string& requestId) const;
    // Requests by route, method and status, their durations and failure answers so far.
    void writeMetrics(core::MetricsText& out) const;
    Target target(const std::string& method, const std::string& path) const {
        const Chain* chain = find(method, path);
        return !chain ? Target::Front : chain->outside ? Target::Outside : Target::Worker;
    }
    // Each outside service has threads of its own: the number of them, and which one a route's
    // requests run on (0 for the others).
    size_t outsidePools() const { return std::max<size_t>(1, outsideServices_.size()); }
    size_t outsidePool(const std::string& method, const std::string& path) const {
        const Chain* chain = find(method, path);
        return chain ? chain->outsidePool : 0;
    }

private:
    struct Chain {
        std::vector<const Middleware*> middleware;
        const Handler* handler = nullptr;
        bool outside = false;
        size_t outsidePool = 0;
        core::LimitClass limit = core::LimitClass::None;
        RouteMetrics* metrics = nullptr;
    };
    const Chain* find(const std::string& method, const std::string& path) const;
    void run(const Chain& chain, Context& c) const;
    // Answers the request; returns the pattern of what served it (empty: no route).
    std::string_view route(const Chain* chain, Context& c) const;
    void recordAccess(const Context& c, std::string_view route, std::chrono::system_clock::time_point arrived,
                      std::chrono::steady_clock::duration took, const std::string& requestId) const;

    std::vector<Route> routes_;
    std::vector<std::vector<Middleware>> groupMiddleware_;
    std::unordered_map<std::string, std::vector<std::pair<std::string, Chain>>> byPath_;
    std::vector<PrefixHandler> rootHandlers_;
    std::vector<std::string> outsideServices_;
    LimitCheck limitCheck_;
    bool logRequests_;
    // One per route in table order, then one for every request no route serves; a deque, so
    // that the chains' pointers stay put.
    mutable std::deque<RouteMetrics> metrics_;
    // Last, so that it ends first: its entries view the route patterns above.
    std::unique_ptr<core::AccessLog> accessLog_;
};

}  // namespace brivanta::http
