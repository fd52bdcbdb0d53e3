#include "http/server.hpp"

#include <sys/socket.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <restinio/all.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/request_id.hpp"
#include "http/accept_guard.hpp"

namespace brivanta::http {

namespace {

// ---- Requests the parser refuses --------------------------------------------------------
// RESTinio closes a connection whose request breaks a limit without a word. It reports the
// parser error to its logger just before it shuts the socket down on the same thread, so the
// logger notes which answer is due and the socket's shutdown writes it.
thread_local int refusalStatus = 0;

int refusalFor(std::string_view message) {
    if (message.find("parser error") == std::string_view::npos) return 0;
    // Content-Length over the limit is refused when the headers end; a chunked body while it
    // arrives.
    if (message.find("HPE_CB_headers_complete") != std::string_view::npos ||
        message.find("HPE_CB_body") != std::string_view::npos)
        return 413;
    if (message.find("HPE_HEADER_OVERFLOW") != std::string_view::npos ||
        message.find("HPE_CB_header_field") != std::string_view::npos ||
        message.find("HPE_CB_header_value") != std::string_view::npos ||
        message.find("HPE_CB_url") != std::string_view::npos)
        return 431;
    return 0;
}

struct FrontLogger {
    template <class Builder> void trace(Builder&&) const noexcept {}
    template <class Builder> void info(Builder&&) const noexcept {}
    template <class Builder> void warn(Builder&&) const noexcept {}
    template <class Builder> void error(Builder&& builder) const noexcept {
        refusalStatus = 0;
        try {
            refusalStatus = refusalFor(builder());
        } catch (...) {
        }
    }
};

void answerRefusal(int fd, int status, const std::string& requestId) {
    const std::string body = status == 413 ? "413 request body too large\n" : "431 request header fields too large\n";
    const std::string answer = std::string("HTTP/1.1 ") +
                               (status == 413 ? "413 Request Entity Too Large" : "431 Request Header Fields Too Large") +
                               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n" + std::string(kRequestIdHeader) + ": " + requestId +
                               "\r\nConnection: close\r\n\r\n" + body;
    // A few hundred bytes fit the empty send buffer of a connection that has written nothing.
    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return;
    // What the client already sent is read and dropped (a bounded amount), so that closing does
    // not reset the connection before the client reads the answer.
    char sink[16384];
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
}

// The server's event loop. RESTinio frees its acceptor, and with it the connection limiter
// that every connection reports its end to, before the loop it owns destroys the connections
// still queued in it; so the server runs on a loop of ours whose queued work is destroyed
// first, while the acceptor is still there. Its connections find their server's dispatcher
// here, to note the requests the parser refuses.
class EventLoop : public asio::io_context {
public:
    void dropQueuedWork() { shutdown(); }
    const Dispatcher* dispatcher = nullptr;
};

class FrontSocket : public asio::ip::tcp::socket {
public:
    using asio::ip::tcp::socket::basic_stream_socket;
    FrontSocket(FrontSocket&&) = default;
    FrontSocket& operator=(FrontSocket&&) = default;

    template <class... Args> void shutdown(Args&&... args) {
        if (int status = std::exchange(refusalStatus, 0); status && is_open()) refuse(status);
        asio::ip::tcp::socket::shutdown(std::forward<Args>(args)...);
    }

private:
    void refuse(int status) {
        const std::string requestId = core::newRequestId();
        answerRefusal(native_handle(), status, requestId);
        // Every front socket lives on a server's EventLoop (Server::start hands RESTinio no other).
        auto& loop = static_cast<EventLoop&>(asio::query(get_executor(), asio::execution::context));
        asio::error_code ec;
        const auto peer = remote_endpoint(ec);
        if (loop.dispatcher && !ec) loop.dispatcher->recordRefusal(status, peer.address().to_string(), requestId);
    }
};

struct FrontTraits : restinio::traits_t<restinio::asio_timer_manager_t, FrontLogger,
                                        restinio::default_request_handler_t, restinio::default_strand_t,
                                        FrontSocket> {};

}  // namespace
}  // namespace brivanta::http

// The server's connection count limiter is the accept guard.
template <> struct restinio::connection_count_limit_types<brivanta::http::FrontTraits> {
    using limiter_t = brivanta::http::GuardedLimiter;
    using lifetime_monitor_t = restinio::connection_count_limits::connection_lifetime_monitor_t<limiter_t>;
};

namespace brivanta::http {

namespace {

using HttpServer = restinio::http_server_t<FrontTraits>;

using Runner = restinio::on_pool_runner_t<HttpServer>;

Context toContext(const restinio::request_handle_t& req) {
    Context c;
    c.method = req->header().method().c_str();
    c.path = std::string(req->header().path());
    c.rawQuery = std::string(req->header().query());
    c.body.lend(std::shared_ptr<const std::string>(req, &req->body()));  // no copy: the request stays alive
    const auto& peer = req->remote_endpoint();
    c.remoteAddr = peer.address().to_string() + ":" + std::to_string(peer.port());
    c.headers.reserve(req->header().fields_count());
    for (const auto& f : req->header())
        c.headers.emplace_back(std::string(f.name()), std::string(f.value()));
    return c;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Request Entity Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Requests from their arrival until their answer is written (or its connection is gone).
struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    size_t count = 0;
    std::atomic<bool> closing{false};

    void begin() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void end() {
        std::lock_guard lock(mutex);
        if (--count == 0) idle.notify_all();
    }
    size_t now() {
        std::lock_guard lock(mutex);
        return count;
    }
    bool waitIdle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return idle.wait_for(lock, limit, [this] { return count == 0; });
    }
};

void send(const restinio::request_handle_t& req, Context& c, const std::shared_ptr<InFlight>& inFlight) {
    auto resp = req->create_response(restinio::http_status_line_t{
        restinio::http_status_code_t{static_cast<std::uint16_t>(c.status())},
        reasonPhrase(c.status())});
    for (const auto& [name, value] : c.responseHeaders()) resp.append_header(name, value);
    // While stopping, clients must not send another request on this connection.
    if (inFlight->closing) resp.connection_close();
    resp.set_body(c.takeResponseBody());
    resp.done([inFlight](const asio::error_code&) { inFlight->end(); });
}

}  // namespace

struct Server::Impl {
    std::shared_ptr<const Dispatcher> dispatcher;
    ServerOptions options;
    // Declared first: connections report to the guard until the server below is gone.
    std::unique_ptr<AcceptGuard> guard;
    std::shared_ptr<InFlight> inFlight = std::make_shared<InFlight>();
    std::atomic<uint16_t> boundPort{0};
    std::unique_ptr<asio::thread_pool> workers;
    std::vector<std::unique_ptr<asio::thread_pool>> outside;  // one per outside service
    EventLoop loop;
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<Runner> runner;
    std::once_flag stopped;

    Impl(std::shared_ptr<const Dispatcher> d, ServerOptions o) : dispatcher(std::move(d)), options(std::move(o)) {
        loop.dispatcher = dispatcher.get();
    }

    void stopRunner() {
        std::call_once(stopped, [this] {
            if (guard) guard->stopWatchdog();
            if (!runner) return;
            runner->stop();
            runner->wait();
        });
    }
};

Server::Server(std::shared_ptr<const Dispatcher> dispatcher, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(dispatcher), std::move(options))) {
    impl_->workers = std::make_unique<asio::thread_pool>(std::max<size_t>(1, impl_->options.workerThreads));
    for (size_t i = 0; i < impl_->dispatcher->outsidePools(); ++i)
        impl_->outside.push_back(
            std::make_unique<asio::thread_pool>(std::max<size_t>(1, impl_->options.outsideCallThreads)));
    impl_->guard = std::make_unique<AcceptGuard>(impl_->options.maxConnections);
}

Server::~Server() {
    impl_->stopRunner();
    impl_->runner.reset();
    // Handlers still running hold their requests, and so their connections.
    impl_->workers->join();
    for (auto& pool : impl_->outside) pool->join();
    impl_->loop.dropQueuedWork();
    impl_->server.reset();
}

Status Server::start() {
    auto dispatcher = impl_->dispatcher;
    asio::thread_pool* workers = impl_->workers.get();
    const auto* outside = &impl_->outside;
    auto inFlight = impl_->inFlight;
    AcceptGuard* guard = impl_->guard.get();
    std::atomic<uint16_t>* boundPort = &impl_->boundPort;
    auto settings =
        restinio::server_settings_t<FrontTraits>{}
            .address(impl_->options.address)
            .port(impl_->options.port)
            .max_parallel_connections(impl_->options.maxConnections)
            // One accept at a time: the guard tells which accept made a connection by this.
            .concurrent_accepts_count(1)
            .acceptor_post_bind_hook([guard, boundPort](asio::ip::tcp::acceptor& a) {
                guard->setListenFd(a.native_handle());
                *boundPort = a.local_endpoint().port();
            })
            .incoming_http_msg_limits(
                restinio::incoming_http_msg_limits_t{}.max_body_size(impl_->options.maxBodySize))
            .handle_request_timeout(std::chrono::minutes(15))
            .write_http_response_timelimit(std::chrono::minutes(5))
            .request_handler([dispatcher, workers, outside, inFlight](restinio::request_handle_t req) {
                inFlight->begin();
                Context c = toContext(req);
                Target target = dispatcher->target(c.method, c.path);
                if (target == Target::Front) {
                    dispatcher->dispatch(c);
                    send(req, c, inFlight);
                    return restinio::request_accepted();
                }
                // Handlers may block: they run on a worker pool and answer from there.
                asio::thread_pool& pool =
                    target == Target::Outside ? *(*outside)[dispatcher->outsidePool(c.method, c.path)] : *workers;
                asio::post(pool,
                           [dispatcher, req, inFlight, c = std::move(c)]() mutable {
                               dispatcher->dispatch(c);
                               send(req, c, inFlight);
                           });
                return restinio::request_accepted();
            });
    try {
        guardUnderConstruction = guard;
        impl_->server = std::make_unique<HttpServer>(restinio::external_io_context(impl_->loop), std::move(settings));
        guardUnderConstruction = nullptr;
        impl_->runner = std::make_unique<Runner>(std::max<size_t>(1, impl_->options.ioThreads), *impl_->server);
        std::promise<void> started;
        auto result = started.get_future();
        impl_->runner->start([&started]() noexcept { started.set_value(); },
                             [&started](std::exception_ptr e) noexcept { started.set_exception(std::move(e)); });
        result.get();
    } catch (const std::exception& e) {
        guardUnderConstruction = nullptr;
        return makeError(e.what());
    }
    guard->startWatchdog(std::chrono::milliseconds(250));
    return {};
}

void Server::wait() {
    if (impl_->runner) impl_->runner->wait();
}

void Server::stop() { impl_->stopRunner(); }

bool Server::shutdown(std::chrono::milliseconds grace) {
    if (!impl_->server) return true;
    impl_->inFlight->closing = true;
    impl_->guard->close();
    std::promise<void> closed;
    auto done = closed.get_future();
    impl_->server->close_async([&closed]() noexcept { closed.set_value(); },
                               [&closed](std::exception_ptr) noexcept { closed.set_value(); });
    const auto deadline = std::chrono::steady_clock::now() + grace;
    done.wait_until(deadline);
    bool finished = impl_->inFlight->waitIdle(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    impl_->stopRunner();
    return finished;
}

uint16_t Server::port() const { return impl_->boundPort; }
size_t Server::openConnections() const { return impl_->guard->connections(); }
size_t Server::requestsInFlight() const { return impl_->inFlight->now(); }
size_t Server::acceptRetries() const { return impl_->guard->retries(); }

}  // namespace brivanta::http
