#pragma once
// The register of client applications.
#include <string>
#include <vector>

#include "administration/client.hpp"
#include "administration/client_requests.hpp"
#include "core/result.hpp"
#include "db/page.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::administration {

class ClientService {
public:
    explicit ClientService(db::Database& database) : database_(database) {}

    // Refused ("存在重复clientId，请修改clientId") when a client holds the client id;
    // simultaneous creates of one client id, in any process, store one client.
    Status SaveClient(const ClientBody& client) const;
    // Writes the fields that are not zero; an unknown id succeeds.
    Status UpdateClient(const ClientBody& client) const;
    Result<db::Page<Client>> GetClientList(const administration::GetClientList& filter) const;
    Status DeleteClientByIds(const std::vector<std::string>& ids) const;
    Result<Client> GetClientById(const std::string& id) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::administration
