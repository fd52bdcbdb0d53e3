#pragma once
// Every service of the server, built once at start from the database and the clients, and
// handed to each area's route registration and to the background tasks.
#include <memory>

#include "administration/client_service.hpp"
#include "administration/menu_service.hpp"
#include "administration/role_service.hpp"
#include "clients/wechat.hpp"
#include "community/callback_service.hpp"
#include "community/content_check.hpp"
#include "community/post_service.hpp"
#include "community/topic_service.hpp"
#include "core/background_tasks.hpp"
#include "core/rate_limits.hpp"
#include "core/timer/timer.hpp"
#include "encyclopedia/wiki_class_service.hpp"
#include "encyclopedia/wiki_service.hpp"
#include "files/oss_references.hpp"
#include "files/oss_service.hpp"
#include "identity/captcha_redis_store.hpp"
#include "identity/jwt_service.hpp"
#include "identity/sign_in_lockout.hpp"
#include "identity/user_service.hpp"
#include "location/location_service.hpp"
#include "plant/care_reminder.hpp"
#include "plant/my_plant_service.hpp"
#include "profile/profile_service.hpp"
#include "recognition/ocr_service.hpp"
#include "rewards/badge_config_service.hpp"
#include "rewards/level_config_service.hpp"
#include "rewards/task_rewards.hpp"
#include "shop/exchange_service.hpp"
#include "statistics/statistics_service.hpp"

namespace brivanta::db { class Database; }
namespace brivanta::clients { class RedisClient; }

namespace brivanta::app {

struct Services {
    // `redis` may be empty (unreachable at start): the operations that need it then fail.
    Services(std::shared_ptr<db::Database> database, std::shared_ptr<clients::RedisClient> redis);
    // Finishes the background tasks first: they use the services below.
    ~Services();

    std::shared_ptr<db::Database> database;
    std::shared_ptr<clients::RedisClient> redis;
    core::BackgroundTasks background;  // work that follows a request, off its thread
    core::Limits limits;               // rate limits and quotas, shared through Redis

    // identity
    wechat::Client wechatClient;   // the access token kept in Redis
    identity::JwtService jwt;       // the blacklist of signed-out tokens
    identity::UserService users;
    identity::ConfiguredCaptchaStore captchas;
    identity::SignInLockout signInLockout;  // failed password sign-ins, in Redis

    // files
    files::FileReferences fileReferences;  // over every registered table
    files::OssService files;

    // rewards
    rewards::LevelConfigService levelConfig;
    rewards::BadgeConfigService badgeConfig;

    // plant
    rewards::TaskRewards taskRewards;  // what a completed care task pays
    plant::MyPlantService plants;

    // community
    community::TopicService topics;
    community::ContentCheck contentCheck;  // the checks that follow a new post
    community::PostService posts;
    community::CallbackService callbacks;

    // administration
    administration::RoleService roles;
    administration::MenuService menus;
    administration::ClientService clients;

    // encyclopedia
    encyclopedia::WikiClassService wikiClasses;
    encyclopedia::WikiService wikis;

    // shop
    shop::ExchangeService shop;

    // the console's dashboard
    statistics::StatisticsService statistics;

    // profile
    profile::UserProfileService profiles;

    // recognition
    recognition::OcrService ocr;  // stores each recognition in the background

    // location
    location::LocationService location;  // answers cached in Redis, else in this process

    // reminders
    plant::CareReminder careReminder;   // the daily care reminder, once a day through Redis
    std::unique_ptr<timer::Timer> timers;  // the cron registry; destroyed first, after its job runs end
};

}  // namespace brivanta::app
