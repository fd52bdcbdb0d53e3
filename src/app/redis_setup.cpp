/*
 * Connects to Redis as one server or as a cluster and hands the client out only after it has
 * answered a PING.
 */
#include "app/redis_setup.hpp"

#include "clients/redis_client.hpp"
#include "core/config.hpp"
#include "core/logger.hpp"

namespace brivanta::app {

std::shared_ptr<clients::RedisClient> InitRedis(const config::Redis& settings) {
    auto client = settings.cluster
                      ? clients::RedisClient::connectCluster(settings.clusterAddrs, settings.password)
                      : clients::RedisClient::connectSingle(settings.addr, settings.password, settings.db);
    // An unusable address fails like an unreachable server.
    Result<std::string> pong = client ? (*client)->ping() : Result<std::string>(client.error());
    // Catches both failures, as a failed connect was carried into pong with its own error. Past
    // this block client therefore holds a value, which the value() call at the end relies on.
    if (!pong) {
        log::error("Redis connect ping failed,err:",
                   {log::field("name", settings.name), log::err(pong.error())});
        log::error("Redis connect failed,err:", {log::err(pong.error())});
        return nullptr;
    }
    log::info("Redis connect ping response:",
              {log::field("name", settings.name), log::field("pong", pong.value())});
    return std::move(client).value();
}

}  // namespace brivanta::app
