#pragma once
// The HTTP server: plain HTTP on a thread pool, every request handed to the Dispatcher.
#include <cstdint>
#include <memory>
#include <string>

#include "global/result.hpp"
#include "http/dispatcher.hpp"

namespace brivanta::http {

struct ServerOptions {
    std::string address = "0.0.0.0";
    uint16_t port = 0;
    // Threads that read and write connections; they answer 404s, redirects and the API
    // browser themselves.
    size_t ioThreads = 2;
    // Threads that run route handlers, which may block on the database or outside services.
    size_t workerThreads = 16;
    uint64_t maxBodySize = 64ull * 1024 * 1024;
};

class Server {
public:
    Server(std::shared_ptr<const Dispatcher> dispatcher, ServerOptions options);
    ~Server();

    // Returns once the server listens, or with the reason it cannot.
    Status start();
    // Blocks until the server has stopped.
    void wait();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::http
