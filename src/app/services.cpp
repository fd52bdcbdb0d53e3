#include "app/services.hpp"

#include "clients/redis_client.hpp"
#include "db/database.hpp"

namespace brivanta::app {

Services::Services(std::shared_ptr<db::Database> database_, std::shared_ptr<pkg::RedisClient> redis_)
    : database(std::move(database_)),
      redis(std::move(redis_)),
      // identity
      wechatClient(redis),
      jwt(redis),
      users(*database, wechatClient),
      captchas(redis)

      // files

      // rewards

      // plant
{
}

Services::~Services() = default;

}  // namespace brivanta::app
