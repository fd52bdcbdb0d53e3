/*
 * Accepts clients on a held port, connects each to the target and gives the pair a thread that
 * copies bytes between them. Shutting first ends the accepting thread and closes the listener,
 * then makes the copying threads stop and joins them. The port stays bound throughout, so opening
 * again listens on the same address. Two flags steer this: stopping for the acceptor, shut for the
 * copying threads.
 */
#include "support/tcp_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ports.hpp"

namespace brivanta::test {

namespace {

int listenOn(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Needed to bind beside the HeldPort socket, which owns the same port and has the option too.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("tcp gate: cannot listen on " + std::to_string(port));
    }
    return fd;
}

// Copies both ways until either side ends or the gate shuts.
void pump(int a, int b, const std::atomic<bool>& shut) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!shut) {
        // Wakes at least every 100 ms to look at the shut flag on an idle connection.
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // End of stream, an error or a short send on one side ends the pair, and the caller
            // then closes both sockets. MSG_NOSIGNAL turns a write to a closed peer into an error
            // instead of a SIGPIPE that would kill the test process.
            if (n <= 0 || ::send(fds[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL) != n) return;
        }
    }
}

}  // namespace

struct TcpGate::Impl {
    int target;
    HeldPort held;  // refuses connections while the gate is shut; the listener reuses it
    // Relies on held being declared above, since members are initialised in that order.
    int port = held.port();
    int listener = -1;
    std::atomic<bool> shut{false}, stopping{false};
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::thread acceptor;

    void accept() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            // With the target down, the client's connection is accepted and then closed, not
            // refused.
            int server = connectLoopback(target);
            if (server < 0) {
                ::close(client);
                continue;
            }
            // Finished threads stay in the list until cutConnections joins them.
            std::lock_guard lock(mutex);
            threads.emplace_back([this, client, server] {
                pump(client, server, shut);
                ::close(client);
                ::close(server);
            });
        }
    }
    void startAccepting() {
        listener = listenOn(port);
        stopping = false;
        acceptor = std::thread([this] { accept(); });
    }
    // Works on a gate that is already shut as well: the thread is no longer joinable and the
    // listener is -1.
    void stopAccepting() {
        stopping = true;
        if (acceptor.joinable()) acceptor.join();
        if (listener >= 0) ::close(listener);
        listener = -1;
    }
    // Call after stopAccepting. With the acceptor still running, a connection added after the swap
    // would be neither joined here nor cut for certain.
    void cutConnections() {
        shut = true;
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(threads);
        }
        for (auto& t : running) t.join();
        // Cleared only after every copying thread has ended; left set, it would end new
        // connections at once after open().
        shut = false;
    }
};

TcpGate::TcpGate(int targetPort) : impl_(std::make_unique<Impl>()) {
    impl_->target = targetPort;
    impl_->startAccepting();
}

TcpGate::~TcpGate() {
    impl_->stopAccepting();
    impl_->cutConnections();
}

int TcpGate::port() const { return impl_->port; }

void TcpGate::shut() {
    impl_->stopAccepting();
    impl_->cutConnections();
}

// Call on a shut gate only: while a listener is on the port, listenOn throws.
void TcpGate::open() { impl_->startAccepting(); }

}  // namespace brivanta::test
