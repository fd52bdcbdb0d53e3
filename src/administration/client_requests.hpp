/*
 * Request bodies of the client routes, each naming its JSON keys in a fields template that a
 * visitor walks. The name's limit is taken from the Client schema, 50 at present, so resizing the
 * column moves the check too.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/fields.hpp"
#include "core/paging.hpp"
#include "administration/client.hpp"
#include "db/text_rules.hpp"

namespace brivanta::administration {

// A client as the console sends it; the id only names the client to update.
struct ClientBody {
    using Stores = Client;
    std::string id, clientId, name, grantType, additionalInfo;
    int64_t activeTimeout = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id); v("clientId", s.clientId); v("name", s.name, fields::maxChars(db::textSize<Client>("name"))); v("grantType", s.grantType);
        v("additionalInfo", s.additionalInfo); v("activeTimeout", s.activeTimeout);
    }
};

struct GetClientList : core::PageInfo {
    using Stores = Client;
    std::string clientId, name;
    template <class S, class V> static void fields(S& s, V& v) {
        // This fields hides the inherited one, so without this call the paging values would not be
        // visited.
        core::PageInfo::fields(s, v);
        v("clientId", s.clientId); v("name", s.name, fields::maxChars(db::textSize<Client>("name")));
    }
};

}  // namespace brivanta::administration
