/*
 * Opens the Redis client, for a cluster or a single server as the settings say, and tries it with
 * a ping before handing it out. A failed connect or ping is logged and gives a null pointer, so
 * callers must check for null instead of expecting an error.
 */
#include "initialize/redis.hpp"

#include "config/config.hpp"
#include "core/logger.hpp"
#include "pkg/redis/redis_client.hpp"

namespace brivanta::initialize {

std::shared_ptr<pkg::RedisClient> InitRedis(const config::Redis& settings) {
    auto client = settings.cluster
                      ? pkg::RedisClient::connectCluster(settings.clusterAddrs, settings.password)
                      : pkg::RedisClient::connectSingle(settings.addr, settings.password, settings.db);
    // An unusable address fails like an unreachable server.
    Result<std::string> pong = client ? (*client)->ping() : Result<std::string>(client.error());
    if (!pong) {
        log::error("Redis connect ping failed,err:",
                   {log::field("name", settings.name), log::err(pong.error())});
        log::error("Redis connect failed,err:", {log::err(pong.error())});
        return nullptr;
    }
    log::info("Redis connect ping response:",
              {log::field("name", settings.name), log::field("pong", pong.value())});
    // A successful ping implies that client holds a value, so value() is valid here.
    return std::move(client).value();
}

}  // namespace brivanta::initialize
