#pragma once
#include <string>

namespace brivanta::test {

// A loopback port bound without listening, for as long as this lives: connections to it are
// refused, the system hands it to no one else, and a server that sets SO_REUSEADDR (Redis,
// the gate) may still listen on it. A server can so stop and start on one address, and a
// test has an address where nothing answers.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A connected socket to 127.0.0.1:port with a 5 s receive limit, or -1 when nothing accepts.
int connectLoopback(int port);

}  // namespace brivanta::test
