#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class ClientService; }

namespace brivanta::api {

// The /client routes. Failures answer the cause's own text and log the route's message.
class ClientApi {
public:
    explicit ClientApi(const service::ClientService& clients) : clients_(clients) {}

    void SaveClient(http::Context& c) const;
    void UpdateClient(http::Context& c) const;
    void GetClientList(http::Context& c) const;
    void DeleteClient(http::Context& c) const;
    // The client of the query's "id".
    void GetClientDetail(http::Context& c) const;

private:
    const service::ClientService& clients_;
};

}  // namespace brivanta::api
