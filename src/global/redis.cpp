/*
 * Keeps the Redis handle in an atomic slot; the release store pairs with the acquire load, so a
 * reader that gets the client sees it fully built.
 */
#include "global/redis.hpp"

#include <atomic>

#include "clients/redis_client.hpp"

namespace brivanta::global {

namespace {
std::atomic<std::shared_ptr<pkg::RedisClient>>& redisSlot() {
    static std::atomic<std::shared_ptr<pkg::RedisClient>> slot;
    return slot;
}
}  // namespace

std::shared_ptr<pkg::RedisClient> redis() { return redisSlot().load(std::memory_order_acquire); }

void setRedis(std::shared_ptr<pkg::RedisClient> client) {
    redisSlot().store(std::move(client), std::memory_order_release);
}

}  // namespace brivanta::global
