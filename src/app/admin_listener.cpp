/*
 * Runs a small second HTTP server that answers liveness, readiness and metrics. Starting it parses
 * the address, builds the routes and dispatcher, starts the server and records its port; a bad
 * address or a failed server start comes back as an error and leaves no listener. The route and
 * the listener share one readiness object, so draining the listener shows in later probes.
 */
#include "app/admin_listener.hpp"

#include <charconv>

#include "core/json.hpp"
#include "http/context.hpp"
#include "http/dispatcher.hpp"
#include "http/routes.hpp"
#include "http/server.hpp"

namespace brivanta::app {

namespace {

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// Splits at the last colon, so an IPv6 host keeps its own: "[::1]:9100" gives host "::1" and port
// 9100, while ":9100" is refused for want of a host.
Result<HostPort> parseAddress(const std::string& address) {
    auto bad = [&] { return makeError("system.admin-addr \"" + address + "\" is not host:port"); };
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) return bad();
    std::string host = address.substr(0, colon);
    // "[]:80" passes this line with an empty host and is refused by the check below.
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned port = 0;
    const char* first = address.data() + colon + 1;
    const char* last = address.data() + address.size();
    // Parsing stops at the first character that is not a digit, so end must equal last: "80x" is
    // refused, and an empty port fails outright. The wider unsigned lets 70000 parse and then fail
    // the range check.
    auto [end, ec] = std::from_chars(first, last, port);
    // Port 0: one the system picks.
    if (ec != std::errc() || end != last || port > 65535 || host.empty()) return bad();
    return HostPort{host, uint16_t(port)};
}

void answerReadiness(http::Context& c, Readiness& readiness) {
    // Checked once, so that the status code and the body agree.
    const auto verdict = readiness.check();
    Json body = {{"status", verdict.ready ? "ready" : "unavailable"}};
    if (!verdict.ready) body["failed"] = verdict.failed;
    c.respond(verdict.ready ? 200 : 503, "application/json", body.dump());
}

http::RouteTable adminRoutes(MetricsSources sources, std::shared_ptr<Readiness> readiness) {
    using http::Group;
    http::RouteTable table;
    table.get("/healthz", Group::Public, "Admin.Healthz",
              [](http::Context& c) { c.respond(200, "text/plain; charset=utf-8", "ok"); });
    table.get("/readyz", Group::Public, "Admin.Readyz", [readiness](http::Context& c) { answerReadiness(c, *readiness); });
    // App fills the sources with plain pointers to its server and services, so the listener has to
    // be destroyed before them.
    table.get("/metrics", Group::Public, "Admin.Metrics", [sources](http::Context& c) {
        c.respond(200, "text/plain; version=0.0.4; charset=utf-8", renderMetrics(sources));
    });
    return table;
}

}  // namespace

Result<std::unique_ptr<AdminListener>> AdminListener::start(const std::string& address, MetricsSources sources,
                                                            std::shared_ptr<Readiness> readiness) {
    auto where = parseAddress(address);
    if (!where) return where.error();
    std::unique_ptr<AdminListener> listener(new AdminListener());
    listener->readiness_ = readiness;
    auto dispatcher = std::make_shared<const http::Dispatcher>(adminRoutes(std::move(sources), std::move(readiness)), "",
                                                               std::vector<http::PrefixHandler>{}, false);
    http::ServerOptions options;
    options.address = where->host;
    options.port = where->port;
    options.ioThreads = 1;
    // A probe that waits on a dead database must not hold the metrics scrape.
    options.workerThreads = 2;
    options.outsideCallThreads = 1;
    options.maxBodySize = 1024;
    options.maxConnections = 64;
    listener->server_ = std::make_unique<http::Server>(std::move(dispatcher), options);
    if (auto st = listener->server_->start(); !st)
        return makeError("admin listener on " + address + ": " + st.error().message);
    // Read back after the start, because a configured port 0 has no number until then.
    listener->port_ = listener->server_->port();
    return listener;
}

AdminListener::~AdminListener() {
    if (server_) server_->stop();
}

}  // namespace brivanta::app
