#include "app/services.hpp"

#include "app/database_setup.hpp"
#include "clients/redis_client.hpp"
#include "db/database.hpp"

namespace brivanta::app {

Services::Services(std::shared_ptr<db::Database> database_, std::shared_ptr<pkg::RedisClient> redis_)
    : database(std::move(database_))
      , redis(std::move(redis_))

      // identity
      , wechatClient(redis)
      , jwt(redis)
      , users(*database, wechatClient)
      , captchas(redis)

      // files
      , fileReferences(RegisteredTables())
      , files(*database)

      // rewards
      , levelConfig(*database)
      , badgeConfig(*database)

      // plant
      , taskRewards()
      , plants(*database, fileReferences, taskRewards)
{
}

Services::~Services() = default;

}  // namespace brivanta::app
