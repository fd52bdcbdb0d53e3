/*
 * Keeps the client records: bodies become Client rows, and reads go through queries on the same
 * table. Only a create needs a lock, because it has to look for a holder of the client id before
 * it writes.
 */
#include "administration/client_service.hpp"

#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"

namespace brivanta::administration {

namespace {

Client clientOf(const ClientBody& body) {
    Client c;
    c.Id = body.id;
    c.ClientId = body.clientId;
    c.Name = body.name;
    c.GrantType = body.grantType;
    c.AdditionalInfo = body.additionalInfo;
    c.ActiveTimeout = body.activeTimeout;
    return c;
}

}  // namespace

Status ClientService::SaveClient(const ClientBody& body) const {
    Client client = clientOf(body);
    // The lock's name contains the client id: two creates of "web" queue, while "web" and "app" do
    // not wait for each other. The check runs on tx, inside the lock, so it sees a create that
    // finished before.
    return db::exclusiveTransaction(database_, "client-id:" + client.ClientId, [&](db::Executor& tx) -> Status {
        auto free = db::Query<Client>(tx).where("client_id = ?", client.ClientId).requireNone(
            makeError("存在重复clientId，请修改clientId", ErrorKind::Conflict));
        if (!free) return free;
        return db::create(tx, client);
    });
}

Status ClientService::UpdateClient(const ClientBody& body) const {
    Client client = clientOf(body);
    // The body's id, copied by clientOf, selects the row. An activeTimeout of 0 leaves the stored
    // timeout as it was.
    auto written = db::updateRecord(database_, client);
    if (!written) return written.error();
    return {};
}

Result<db::Page<Client>> ClientService::GetClientList(const administration::GetClientList& filter) const {
    db::Query<Client> clients(database_);
    if (!filter.clientId.empty()) clients.where("client_id = ?", filter.clientId);
    if (!filter.name.empty()) clients.whereContains("name", filter.name);
    // The id breaks ties between equal creation times; without it, rows could change places
    // between two pages.
    return db::findPage(clients.order("created_at").order("id"), filter);
}

Status ClientService::DeleteClientByIds(const std::vector<std::string>& ids) const {
    auto removed = db::Query<Client>(database_).where("id IN ?", ids).remove();
    if (!removed) return removed.error();
    return {};
}

Result<Client> ClientService::GetClientById(const std::string& id) const {
    return db::Query<Client>(database_).where("id = ?", id).first();
}

}  // namespace brivanta::administration
