#pragma once
// The register of client applications; nothing else in the server reads it.
#include "db/record.hpp"

namespace brivanta::administration {

struct Client : BaseModel {
    std::string ClientId;  // unique by the check of a create, not by an index
    std::string Name, GrantType, AdditionalInfo;
    int64_t ActiveTimeout = 0;

    static const db::Schema<Client>& schema() {
        static const auto s = db::Schema<Client>("Client")
                                  .base()
                                  .col("client_id", &Client::ClientId, "clientId").size(20)
                                  .col("name", &Client::Name, "name").size(50)
                                  .col("grant_type", &Client::GrantType, "grantType").size(50)
                                  .col("additional_info", &Client::AdditionalInfo, "additionalInfo").longText()
                                  .col("active_timeout", &Client::ActiveTimeout, "activeTimeout");
        return s;
    }
};

inline void to_json(Json& j, const Client& record) { j = db::recordJson(record); }

}  // namespace brivanta::administration
