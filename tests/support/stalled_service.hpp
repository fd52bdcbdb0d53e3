#pragma once
// A TCP server on loopback that accepts connections and never answers: an outside service
// that has stalled. Closing it (or destroying it) drops every connection it holds.
#include <memory>
#include <string>

namespace brivanta::test {

class StalledService {
public:
    StalledService();
    ~StalledService();
    StalledService(const StalledService&) = delete;
    StalledService& operator=(const StalledService&) = delete;

    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT"
    int accepted() const;
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::test
