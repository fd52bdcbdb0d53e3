#include "app/services.hpp"

#include "app/database_setup.hpp"
#include "clients/redis_client.hpp"
#include "clients/redis_limits.hpp"
#include "db/database.hpp"

namespace brivanta::app {

namespace {
// The content checks of new posts wait on WeChat: a few threads keep a slow answer from holding
// up the checks behind it.
constexpr size_t kBackgroundThreads = 4;
}  // namespace

Services::Services(std::shared_ptr<db::Database> database_, std::shared_ptr<clients::RedisClient> redis_)
    : database(std::move(database_))
      , redis(std::move(redis_))
      , background(kBackgroundThreads)
      , limits(redis ? std::make_shared<clients::RedisLimitStore>(redis) : nullptr)

      // identity
      , wechatClient(redis)
      , jwt(redis)
      , users(*database, wechatClient, jwt)
      , captchas(redis)
      , signInLockout(redis)

      // files
      , fileReferences(RegisteredTables())
      , files(*database)

      // rewards
      , levelConfig(*database)
      , badgeConfig(*database)

      // plant
      , taskRewards()
      , plants(*database, fileReferences, taskRewards)

      // community
      , topics(*database)
      , contentCheck(*database, wechatClient, background)
      , posts(*database, fileReferences, contentCheck)
      , callbacks(*database, redis)

      // administration
      , roles(*database)
      , menus(*database)
      , clients(*database)

      // encyclopedia
      , wikiClasses(*database)
      , wikis(*database, fileReferences)

      // shop
      , shop(*database)
      , statistics(*database)

      // profile
      , profiles(*database, wikis)

      // recognition
      , ocr(*database, background)

      // location
      , location(redis)

      // reminders
      , careReminder(*database, wechatClient, redis)
      , timers(timer::NewTimerTask())
{
}

Services::~Services() {
    background.stop();
    careReminder.Stop();  // a run in progress ends after its current user
}

}  // namespace brivanta::app
