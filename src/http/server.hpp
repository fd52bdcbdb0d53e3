#pragma once
// The HTTP server: plain HTTP on a thread pool, every request handed to the Dispatcher.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "http/dispatcher.hpp"

namespace brivanta::http {

struct ServerOptions {
    std::string address = "0.0.0.0";
    // 0: a free port that the system picks (see port()).
    uint16_t port = 0;
    // Threads that read and write connections; they answer 404s, redirects and the API
    // browser themselves.
    size_t ioThreads = 2;
    // Threads that run route handlers, which may block on the database.
    size_t workerThreads = 16;
    // Threads of their own, for each outside service, for the routes that call it: a stalled
    // or flooded service holds at most these, never the database routes' workers nor the
    // routes of another service.
    size_t outsideCallThreads = 8;
    // A larger body is answered 413 without being read. A header block over the parser's
    // limit (80 KiB) is answered 431.
    uint64_t maxBodySize = 64ull * 1024 * 1024;
    // Connections served at once; more wait in the listen backlog.
    size_t maxConnections = 512;
};

class Server {
public:
    Server(std::shared_ptr<const Dispatcher> dispatcher, ServerOptions options);
    ~Server();

    // Returns once the server listens, or with the reason it cannot.
    Status start();
    // Blocks until the server has stopped.
    void wait();
    // Stops at once: requests in flight are dropped.
    void stop();
    // Stops accepting, lets requests in flight finish for at most `grace`, then stops.
    // False when some were still running at the end of it.
    bool shutdown(std::chrono::milliseconds grace);

    // The port it listens on, once start() has succeeded.
    uint16_t port() const;
    // Connections open now, and how often an accept was retried after failing.
    size_t openConnections() const;
    // Requests received and not yet answered.
    size_t requestsInFlight() const;
    size_t acceptRetries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::http
