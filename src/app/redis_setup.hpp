#pragma once
// Connecting Redis at start-up: the client, or nullptr when the server cannot be reached.
#include <memory>

namespace brivanta::config { struct Redis; }
namespace brivanta::clients { class RedisClient; }

namespace brivanta::app {

// Cluster or single server by `cluster`; answers nullptr (after two error entries) when PING
// fails, so that the process goes on without Redis.
std::shared_ptr<clients::RedisClient> InitRedis(const config::Redis& settings);

}  // namespace brivanta::app
