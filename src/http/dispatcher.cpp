/*
 * Takes a request from arrival to finished answer. The constructor lays out a chain of middleware,
 * limit class, handler and metrics for each route; dispatch() gives the request an id, finds its
 * chain, runs it and turns faults and missing answers into a response. Requests without a chain go
 * to a root handler, a redirect or a 404. Metrics and the optional logs are written last, from the
 * finished Context.
 */
#include "http/dispatcher.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/access_log.hpp"
#include "core/metrics_text.hpp"
#include "core/request_id.hpp"
#include "http/client_address.hpp"
#include "http/envelope.hpp"

namespace brivanta::http {

namespace {

void notFound(Context& c) { c.respond(404, "text/plain", "404 page not found"); }

void printRecovered(const char* what) {
    std::fprintf(stderr, "[Recovery] panic recovered:\n%s\n[request:%s]\n", what,
                 std::string(core::currentRequestId()).c_str());
    void* frames[64];
    // When called from a catch block the stack is already unwound, so the trace shows the way to
    // that block, not the line that threw.
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    std::fflush(stderr);
}

// A trusted proxy's id, so that its log and ours name the request alike; anyone else's is
// ignored: a client must not write what our log lines say.
std::string requestIdOf(const Context& c) {
    auto sent = c.header(kRequestIdHeader);
    if (sent && core::acceptableRequestId(*sent) && fromTrustedProxy(c)) return std::string(*sent);
    return core::newRequestId();
}

void logRequest(const Context& c, std::chrono::steady_clock::duration latency, const std::string& requestId) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y/%m/%d - %H:%M:%S", &local);
    // This is the bare peer, so behind a proxy it shows the proxy; the access log resolves the
    // client through clientAddress().
    std::string client = c.remoteAddr.substr(0, c.remoteAddr.rfind(':'));
    double ms = std::chrono::duration<double, std::milli>(latency).count();
    std::string line = fmt::format("[BRIVANTA] {} | {:3d} | {:>10.3f}ms | {:>15} | {:<7} \"{}\" {}\n", when,
                                   c.status(), ms, client, c.method, c.path, requestId);
    // The line goes out in a single fwrite so that lines of concurrent requests do not mix.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

Dispatcher::Dispatcher(const RouteTable& table, const std::string& routerPrefix,
                       std::vector<PrefixHandler> rootHandlers, bool logRequests)
    : Dispatcher(table, routerPrefix, std::move(rootHandlers), logRequests, nullptr) {}

Dispatcher::Dispatcher(const RouteTable& table, const std::string& routerPrefix,
                       std::vector<PrefixHandler> rootHandlers, bool logRequests,
                       std::unique_ptr<core::AccessLog> accessLog)
    : routes_(table.routes()),
      rootHandlers_(std::move(rootHandlers)),
      limitCheck_(table.limitCheck()),
      logRequests_(logRequests),
      accessLog_(std::move(accessLog)) {
    // The push order must match the enumerators' values, as groups index this list below. The
    // chains keep pointers into it and into routes_, so both are complete before the loop and must
    // stay unchanged after it.
    for (Group g : {Group::Public, Group::Private, Group::Console})
        groupMiddleware_.push_back(table.middleware(g));
    for (const Route& r : routes_) {
        Chain chain;
        // Console routes are private routes with one more gate.
        if (r.group == Group::Console)
            for (const Middleware& m : groupMiddleware_[size_t(Group::Private)]) chain.middleware.push_back(&m);
        // A console route thus runs the private middleware first and its own group's after it.
        for (const Middleware& m : groupMiddleware_[size_t(r.group)]) chain.middleware.push_back(&m);
        chain.handler = &r.handler;
        chain.outside = r.callsOutside;
        if (r.callsOutside) {
            auto known = std::find(outsideServices_.begin(), outsideServices_.end(), r.outsideService);
            // The pool is the service's index in order of first appearance: services a, b, a get
            // 0, 1, 0. For a new one, known is the end, so the index equals the size before the
            // push; it has to be computed before push_back invalidates the iterator.
            chain.outsidePool = size_t(known - outsideServices_.begin());
            if (known == outsideServices_.end()) outsideServices_.push_back(r.outsideService);
        }
        chain.limit = r.limit;
        const std::string path = joinPath(routerPrefix, r.path);
        // The pointer is kept while later routes add to metrics_, so that container must not move
        // its elements as it grows.
        chain.metrics = &metrics_.emplace_back(path, r.method);
        byPath_[path].emplace_back(r.method, std::move(chain));
    }
    // 404s, redirects and the API browser: their paths are anyone's, so they share one series.
    metrics_.emplace_back("unmatched", "any");
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::flushAccessLog() const {
    if (accessLog_) accessLog_->flush();
}

// Both path and method must match exactly; a known path asked with another method also gives null.
const Dispatcher::Chain* Dispatcher::find(const std::string& method, const std::string& path) const {
    auto it = byPath_.find(path);
    if (it == byPath_.end()) return nullptr;
    for (const auto& [m, chain] : it->second)
        if (m == method) return &chain;
    return nullptr;
}

void Dispatcher::run(const Chain& chain, Context& c) const {
    // The limit check comes after the middleware, so it can use the caller the gate has set.
    // Whoever aborts or refuses must also write the answer, because dispatch() turns an unwritten
    // one into an empty 200.
    for (const Middleware* m : chain.middleware) {
        (*m)(c);
        if (c.isAborted()) return;
    }
    // A refused request does no work at all.
    if (chain.limit != core::LimitClass::None && limitCheck_ && !limitCheck_(c, chain.limit)) return;
    (*chain.handler)(c);
}

// The result names what served the request, for the access log: the chain's route, the root
// handler's prefix, or empty for a redirect or 404. It views storage of the dispatcher.
std::string_view Dispatcher::route(const Chain* chain, Context& c) const {
    if (chain) {
        run(*chain, c);
        return chain->metrics->route();
    }
    if (c.method == "GET") {
        // The first matching prefix wins, so a longer prefix must stand before a shorter one that
        // it begins with.
        for (const auto& root : rootHandlers_)
            if (c.path.compare(0, root.prefix.size(), root.prefix) == 0) {
                root.handler(c);
                return root.prefix;
            }
    }
    // One trailing slash too many on a known path: send the client to the path without it.
    if (c.path.size() > 1 && c.path.back() == '/') {
        // GET /a/b/ with the query x=1 is sent to /a/b?x=1, if GET /a/b is a route. Other methods
        // get 307, which makes the client repeat the method and body, where a 301 may turn a POST
        // into a GET.
        std::string bare = c.path.substr(0, c.path.size() - 1);
        if (find(c.method, bare)) {
            if (!c.rawQuery.empty()) bare += "?" + c.rawQuery;
            c.addHeader("Location", bare);
            c.respond(c.method == "GET" ? 301 : 307, "", "");
            return {};
        }
    }
    notFound(c);
    return {};
}

void Dispatcher::dispatch(Context& c) const {
    auto started = std::chrono::steady_clock::now();
    // The wall clock only dates the access entry; durations come from the steady clock, which
    // clock adjustments do not touch.
    const auto arrived = accessLog_ ? std::chrono::system_clock::now() : std::chrono::system_clock::time_point{};
    const std::string requestId = requestIdOf(c);
    // Stays in force until dispatch() returns, so that printRecovered() in the catch blocks below
    // still finds the id.
    core::RequestIdScope scope(requestId);
    const Chain* chain = find(c.method, c.path);
    std::string_view served;
    try {
        served = route(chain, c);
    } catch (const std::exception& e) {
        printRecovered(e.what());
        // An answer written before the throw is kept; only a missing one becomes 500.
        if (!c.written()) c.respond(500, "", "");
    } catch (...) {
        printRecovered("unknown fault");
        if (!c.written()) c.respond(500, "", "");
    }
    if (!c.written()) c.respond(200, "", "");
    c.addHeader(std::string(kRequestIdHeader), requestId);
    // Taken once, so metrics and logs agree on the duration. Requests without a chain are recorded
    // in metrics_.back(), the shared series the constructor adds last; nothing may be added behind
    // it.
    const auto took = std::chrono::steady_clock::now() - started;
    (chain ? *chain->metrics : metrics_.back())
        .record(c.status(), c.envelopeCode() == http::kFailure, std::chrono::duration<double>(took).count());
    // With a chain the route is read from its metrics, because served is still empty when the
    // handler threw.
    if (accessLog_) recordAccess(c, chain ? std::string_view(chain->metrics->route()) : served, arrived, took, requestId);
    if (logRequests_) logRequest(c, took, requestId);
}

// Needs no Context: method, route and user stay at their defaults. The peer is parsed whole, so it
// must come without a port; one that does not parse is entered as a default address.
void Dispatcher::recordRefusal(int status, const std::string& peer, const std::string& requestId) const {
    if (!accessLog_) return;
    core::AccessEntry entry;
    entry.time = std::chrono::system_clock::now();
    entry.status = status;
    entry.requestId = requestId;
    entry.client = core::parseIp(peer).value_or(core::IpAddress{});
    accessLog_->add(std::move(entry));
}

void Dispatcher::recordAccess(const Context& c, std::string_view route, std::chrono::system_clock::time_point arrived,
                              std::chrono::steady_clock::duration took, const std::string& requestId) const {
    // The body's size is read here, before takeResponseBody() can move the text away. The user id
    // is entered only for a verified caller, since an unverified one still carries the default
    // "0".
    accessLog_->add(core::AccessEntry{
        .time = arrived,
        .method = c.method,
        .route = route,
        .status = c.status(),
        .envelopeCode = c.envelopeCode(),
        .seconds = std::chrono::duration<double>(took).count(),
        .bytes = c.responseBody().size(),
        .userId = c.caller.verified ? c.caller.id : std::string(),
        .requestId = requestId,
        .client = clientAddress(c, trustedProxies()),
    });
}

// The text format wants the samples of one family together, hence a pass over metrics_ for each
// family. Request counts are written for unused routes too, while durations and failures skip
// them.
void Dispatcher::writeMetrics(core::MetricsText& out) const {
    out.family("brivanta_http_requests_total", "counter", "Requests answered, by route, method and HTTP status.");
    for (const RouteMetrics& m : metrics_) m.writeRequests(out);
    out.family("brivanta_http_request_duration_seconds", "histogram", "Time from dispatch to answer, by route.");
    for (const RouteMetrics& m : metrics_)
        if (m.used()) m.writeDuration(out);
    out.family("brivanta_http_failure_answers_total", "counter",
               "Answers whose envelope carries the failure code 7, by route.");
    for (const RouteMetrics& m : metrics_)
        if (m.used()) m.writeFailures(out);
}

}  // namespace brivanta::http
