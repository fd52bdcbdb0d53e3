#pragma once
// A TCP forwarder on a loopback port in front of a real server, that a test can shut (every
// connection cut, new ones refused) and open again: a database outage without stopping the
// database that other tests share.
#include <memory>

namespace brivanta::test {

class TcpGate {
public:
    explicit TcpGate(int targetPort);
    ~TcpGate();
    TcpGate(const TcpGate&) = delete;
    TcpGate& operator=(const TcpGate&) = delete;

    int port() const;
    void shut();
    void open();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::test
