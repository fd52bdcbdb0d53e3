#pragma once
// The process-wide Redis handle: empty until start-up connects, and when Redis was unreachable.
#include <memory>

namespace brivanta::pkg { class RedisClient; }

namespace brivanta::global {

std::shared_ptr<pkg::RedisClient> redis();
void setRedis(std::shared_ptr<pkg::RedisClient> client);

}  // namespace brivanta::global
