#include "http/server.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <restinio/all.hpp>

namespace brivanta::http {

namespace {

using Traits = restinio::default_traits_t;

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
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

void send(const restinio::request_handle_t& req, Context& c) {
    auto resp = req->create_response(restinio::http_status_line_t{
        restinio::http_status_code_t{static_cast<std::uint16_t>(c.status())},
        reasonPhrase(c.status())});
    for (const auto& [name, value] : c.responseHeaders()) resp.append_header(name, value);
    resp.set_body(c.responseBody());
    resp.done();
}

}  // namespace

struct Server::Impl {
    std::shared_ptr<const Dispatcher> dispatcher;
    ServerOptions options;
    std::unique_ptr<asio::thread_pool> workers;
    restinio::running_server_handle_t<Traits> running;
};

Server::Server(std::shared_ptr<const Dispatcher> dispatcher, ServerOptions options)
    : impl_(new Impl{std::move(dispatcher), std::move(options), nullptr, {}}) {
    impl_->workers = std::make_unique<asio::thread_pool>(std::max<size_t>(1, impl_->options.workerThreads));
}

Server::~Server() {
    if (impl_->running) {
        impl_->running->stop();
        impl_->running->wait();
    }
    impl_->workers->join();
}

Status Server::start() {
    auto dispatcher = impl_->dispatcher;
    asio::thread_pool* workers = impl_->workers.get();
    auto settings =
        restinio::server_settings_t<Traits>{}
            .address(impl_->options.address)
            .port(impl_->options.port)
            .incoming_http_msg_limits(
                restinio::incoming_http_msg_limits_t{}.max_body_size(impl_->options.maxBodySize))
            .handle_request_timeout(std::chrono::minutes(15))
            .write_http_response_timelimit(std::chrono::minutes(5))
            .request_handler([dispatcher, workers](restinio::request_handle_t req) {
                Context c = toContext(req);
                if (!dispatcher->isRoute(c.method, c.path)) {
                    dispatcher->dispatch(c);
                    send(req, c);
                    return restinio::request_accepted();
                }
                // Handlers may block: they run on the worker pool and answer from there.
                asio::post(*workers, [dispatcher, req, c = std::move(c)]() mutable {
                    dispatcher->dispatch(c);
                    send(req, c);
                });
                return restinio::request_accepted();
            });
    try {
        impl_->running = restinio::run_async(restinio::own_io_context(), std::move(settings),
                                             std::max<size_t>(1, impl_->options.ioThreads));
    } catch (const std::exception& e) {
        return makeError(e.what());
    }
    return {};
}

void Server::wait() {
    if (impl_->running) impl_->running->wait();
}

void Server::stop() {
    if (impl_->running) impl_->running->stop();
}

}  // namespace brivanta::http
