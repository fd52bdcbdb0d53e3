#pragma once
// Reading what Redis answers: hiredis reply trees as Reply values, cluster redirections and the
// slot map of CLUSTER SLOTS. Every text here comes from a server, and is checked as such.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/redis_client.hpp"
#include "core/result.hpp"

struct redisReply;

namespace brivanta::clients {

inline constexpr int kSlots = 16384;

struct Endpoint {
    std::string host;  // empty: the same host as whoever named it
    int port = 6379;
    std::string text() const {
        return host.find(':') != std::string::npos ? "[" + host + "]:" + std::to_string(port)
                                                   : host + ":" + std::to_string(port);
    }
};

// "host:port", "[v6]:port" or "host" (port 6379); the port from 1 to 65535.
Result<Endpoint> parseAddr(std::string_view addr);

// A hiredis reply tree as a Reply.
Reply replyOf(const redisReply* r);

struct Redirect {
    bool ask = false;
    int slot = 0;
    Endpoint to;
};

// "MOVED 3999 127.0.0.1:6381" or "ASK 3999 127.0.0.1:6381"; nothing for any other text.
std::optional<Redirect> parseRedirect(std::string_view text);

// One range of CLUSTER SLOTS: slots from..to (within 0..16383) served by `owner`, whose host may
// be empty or "?" (the node that answered).
struct SlotRange {
    int from = 0, to = 0;
    Endpoint owner;
};
// The ranges of a CLUSTER SLOTS answer; entries that are not of that shape are skipped.
std::vector<SlotRange> slotRangesOf(const Reply& answer);

}  // namespace brivanta::clients
