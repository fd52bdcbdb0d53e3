// The daily care reminder against a fake WeChat on loopback, on every engine: who is reminded
// of what, one user's failure leaving the others reminded, batched reads, token renewal, and
// two server processes sharing one database and one Redis.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <map>
#include <thread>

#include "app/redis_setup.hpp"
#include "clients/redis_client.hpp"
#include "clients/wechat.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "db/query.hpp"
#include "identity/user.hpp"
#include "plant/care_reminder.hpp"
#include "plant/care_reminder_message.hpp"
#include "plant/my_plant.hpp"
#include "support/fake_service.hpp"
#include "support/redis_databases.hpp"
#include "support/server_process.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const char* kSendPath = "/cgi-bin/message/subscribe/send";
const char* kTokenKey = "kelu_mini_access_token";
const char* kDayTaken = "another server has taken today's run";

// The token renewal test has a Redis database of its own; the other tests share one.
constexpr int64_t kSharedRedisDb = test::index(test::RedisDb::ReminderShared);
constexpr int64_t kRenewalRedisDb = test::index(test::RedisDb::ReminderRenewal);

const char* redisAddr() { return std::getenv("BRIVANTA_TEST_REDIS_ADDR"); }

std::shared_ptr<clients::RedisClient> connectRedis(int64_t dbIndex) {
    return app::InitRedis(config::Redis{.addr = redisAddr(), .db = dbIndex});
}

test::FakeResponse reply(const json& body) { return {200, "application/json", {}, body.dump()}; }

std::string today() { return db::formatLocal(timer::GetZeroTime()).substr(0, 10); }

// Users, plants and tasks written straight into the database; ids chosen by the test so that
// the order in which users are visited is known.
class Seed {
public:
    explicit Seed(db::Executor& ex) : ex_(ex) {}

    std::string user(const std::string& id, const std::string& openId) {
        identity::User u;
        u.Id = id;
        u.Name = "u";
        u.MiniOpenId = openId;
        EXPECT_TRUE(db::createWithId(ex_, u).ok());
        return id;
    }
    std::string plant(const std::string& userId, const std::string& name) {
        plant::MyPlant p;
        p.UserId = userId;
        p.Name = name;
        p.PlantTime = timer::GetZeroTime();
        EXPECT_TRUE(db::create(ex_, p).ok());
        return p.Id;
    }
    // Due `days` days from today (negative: overdue).
    void task(const std::string& userId, const std::string& plantId, int days, int status = plant::kTaskOpen) {
        plant::CareTask t;
        t.UserId = userId;
        t.PlantId = plantId;
        t.Name = "浇水";
        t.DueDate = timer::AddDays(timer::GetZeroTime(), days);
        t.Status = status;
        EXPECT_TRUE(db::create(ex_, t).ok());
    }
    template <class R> void softDelete(const std::string& id) {
        EXPECT_TRUE(db::Query<R>(ex_).where("id = ?", id).remove().ok());
    }

private:
    db::Executor& ex_;
};

// A fake WeChat that hands out access tokens and records the messages, refusing some open ids.
class FakeWechat {
public:
    FakeWechat() {
        service.reply("GET", "/cgi-bin/token", reply({{"access_token", "TOKEN"}, {"expires_in", 7200}}));
        service.on("POST", kSendPath, [this](const test::RecordedRequest& r) {
            const auto body = json::parse(r.body, nullptr, false);
            const std::string openId = body.is_object() ? body.value("touser", "") : "";
            if (auto it = answers.find(openId); it != answers.end()) return it->second;
            return reply({{"errcode", 0}, {"errmsg", "ok"}});
        });
    }
    // Messages sent, by open id.
    std::map<std::string, json> sent() const {
        std::map<std::string, json> out;
        for (const auto& r : service.requests("POST", kSendPath)) {
            auto body = json::parse(r.body);
            out[body["touser"].get<std::string>()] = body;
        }
        return out;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests("POST", kSendPath)) out.push_back(json::parse(r.body)["touser"]);
        return out;
    }

    test::FakeService service;
    std::map<std::string, test::FakeResponse> answers;  // by open id; set before the run
};

// Points the WeChat calls at the fake for one test.
class WechatSettings {
public:
    explicit WechatSettings(const std::string& base) : previous_(core::config()) {
        auto next = std::make_shared<config::Config>(*previous_);
        next->miniProgram.appId = "wx-app";
        next->miniProgram.appSecret = "secret";
        next->serviceHosts.wechat = base;
        core::setConfig(next);
    }
    ~WechatSettings() { core::setConfig(previous_); }

private:
    std::shared_ptr<const config::Config> previous_;
};

class CareReminderRun : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
        database = std::make_unique<test::TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        ASSERT_TRUE(database->createServerTables().ok());
        // Every fake here hands out the same token, so these tests may share its cache.
        redis = connectRedis(kSharedRedisDb);
        ASSERT_TRUE(redis);
        settings = std::make_unique<WechatSettings>(wechat.service.baseUrl());
        client = std::make_unique<wechat::Client>(redis);
        seed = std::make_unique<Seed>(database->db());
    }
    plant::CareReminder reminder(int64_t batchSize = plant::CareReminder::kBatchSize) {
        return plant::CareReminder(database->db(), *client, nullptr, batchSize);
    }

    FakeWechat wechat;
    std::unique_ptr<test::TestDatabase> database;
    std::shared_ptr<clients::RedisClient> redis;
    std::unique_ptr<WechatSettings> settings;
    std::unique_ptr<wechat::Client> client;
    std::unique_ptr<Seed> seed;
};

}  // namespace

TEST_P(CareReminderRun, OneMessagePerUserNamingTheEarliestDuePlant) {
    // Three tasks on two plants: the overdue one names its plant.
    const auto a = seed->user("u1", "open-a");
    const auto fern = seed->plant(a, "蕨类"), pothos = seed->plant(a, "绿萝");
    seed->task(a, fern, 0);
    seed->task(a, pothos, -1);
    seed->task(a, fern, 0);
    // Due tomorrow, or completed: nothing to remind.
    const auto b = seed->user("u2", "open-b");
    seed->task(b, seed->plant(b, "b"), 1);
    const auto c = seed->user("u3", "open-c");
    seed->task(c, seed->plant(c, "c"), 0, plant::kTaskCompleted);
    // No open id, a deleted user, a task without a user: skipped.
    const auto d = seed->user("u4", "");
    seed->task(d, seed->plant(d, "d"), 0);
    const auto e = seed->user("u5", "open-e");
    seed->task(e, seed->plant(e, "e"), 0);
    seed->softDelete<identity::User>(e);
    seed->task("", seed->plant("", "nobody"), 0);
    // The earliest task's plant is deleted: the next task names its living plant.
    const auto f = seed->user("u6", "open-f");
    const auto gone = seed->plant(f, "gone");
    seed->task(f, gone, -2);
    seed->task(f, seed->plant(f, "月季"), 0);
    seed->softDelete<plant::MyPlant>(gone);
    // A name of 20 characters: 19 of them and "等" fit WeChat's limit.
    const auto g = seed->user("u7", "open-g");
    seed->task(g, seed->plant(g, "一二三四五六七八九十一二三四五六七八九十"), 0);

    auto run = reminder().Run();
    ASSERT_TRUE(run.ok()) << run.error().message;
    EXPECT_EQ(run->reminded, 3);
    EXPECT_EQ(run->skipped, 2);
    EXPECT_EQ(run->failed, 0);

    const auto sent = wechat.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.at("open-a")["data"]["thing1"]["value"], "绿萝等");
    EXPECT_EQ(sent.at("open-f")["data"]["thing1"]["value"], "月季等");
    EXPECT_EQ(sent.at("open-g")["data"]["thing1"]["value"], "一二三四五六七八九十一二三四五六七八九等");
    const auto requests = wechat.service.requests("POST", kSendPath);
    EXPECT_EQ(requests[0].param("access_token"), "TOKEN");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The body as WeChat reads it, keys in order.
    EXPECT_EQ(requests[0].body,
              R"({"template_id":"iG5GYMPQAgKxIE9zZNOgKS6tCURhM9p9AC8iZ3Uj3uA","page":"pages/tasks/index",)"
              R"("touser":"open-a","data":{"thing1":{"value":"绿萝等"},"time3":{"value":")" + today() +
                  R"("}},"miniprogram_state":"formal","lang":"zh_CN"})");
}

TEST_P(CareReminderRun, OneUsersFailureLeavesEveryOtherUserReminded) {
    for (int i = 1; i <= 7; ++i) {
        const auto id = seed->user("u" + std::to_string(i), "open-" + std::to_string(i));
        seed->task(id, seed->plant(id, "p"), 0);
    }
    wechat.answers["open-3"] = reply({{"errcode", 43101}, {"errmsg", "user refuse to accept the msg"}});
    wechat.answers["open-5"] = {200, "application/json", {}, "<html>busy</html>"};
    auto run = reminder().Run();
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->reminded, 5);
    EXPECT_EQ(run->failed, 2);
    // Several messages are in flight at once: each user once, in whatever order they finish.
    auto order = wechat.order();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"open-1", "open-2", "open-3", "open-4", "open-5", "open-6", "open-7"}));
    // The job reports the failures.
    wechat.service.clear();
    EXPECT_FALSE(reminder().SendCareMsg().ok());
    EXPECT_EQ(wechat.order().size(), 7u);
}

TEST_P(CareReminderRun, NothingDueSendsNothingButTakesTheToken) {
    const auto a = seed->user("u1", "open-a");
    seed->task(a, seed->plant(a, "p"), 1);
    EXPECT_TRUE(reminder().SendCareMsg().ok());
    EXPECT_TRUE(wechat.service.requests("POST", kSendPath).empty());
    // Without a token the run fails, due tasks or not.
    wechat::Client withoutRedis(nullptr);
    EXPECT_FALSE(plant::CareReminder(database->db(), withoutRedis, nullptr).SendCareMsg().ok());
}

TEST_P(CareReminderRun, ReadsInBatchesOfAFixedNumberOfStatements) {
    // Users with one task each, and one user whose first five tasks' plants are gone, so that
    // finding the plant to name crosses batches.
    for (int i = 1; i <= 9; ++i) {
        const auto id = seed->user("u" + std::to_string(i), "open-" + std::to_string(i));
        seed->task(id, seed->plant(id, "p" + std::to_string(i)), 0);
    }
    const auto many = seed->user("u5x", "open-5x");
    for (int i = 0; i < 5; ++i) {
        const auto gone = seed->plant(many, "gone");
        seed->task(many, gone, -5 + i);
        seed->softDelete<plant::MyPlant>(gone);
    }
    seed->task(many, seed->plant(many, "活的"), 0);
    for (int i = 0; i < 4; ++i) seed->task(many, seed->plant(many, "later"), 0);

    for (int64_t batch : {1, 2, 3, 4, 7, 100}) {
        wechat.service.clear();
        auto run = reminder(batch).Run();
        ASSERT_TRUE(run.ok()) << run.error().message;
        EXPECT_EQ(run->reminded, 10) << "batch " << batch;
        const auto sent = wechat.sent();
        ASSERT_EQ(sent.size(), 10u) << "batch " << batch;
        EXPECT_EQ(sent.at("open-5x")["data"]["thing1"]["value"], "活的等") << "batch " << batch;
        EXPECT_EQ(sent.at("open-9")["data"]["thing1"]["value"], "p9等");
    }
}

TEST_P(CareReminderRun, AFailedReadEndsTheRunWithTheError) {
    test::TestDatabase empty(GetParam());  // no tables
    ASSERT_TRUE(empty.available());
    plant::CareReminder onEmpty(empty.db(), *client, nullptr);
    auto st = onEmpty.SendCareMsg();
    EXPECT_FALSE(st.ok());
    EXPECT_TRUE(wechat.service.requests("POST", kSendPath).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, CareReminderRun, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

// mini-program.reminder-in-flight messages wait on WeChat at once, never more: the fake holds
// each answer until that many are waiting (or, failing that, for ten seconds).
TEST(CareReminderInFlight, SeveralMessagesWaitOnWechatAtOnceUpToTheSetting) {
    if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
    constexpr int kInFlight = 4;
    test::TestDatabase database("sqlite");
    ASSERT_TRUE(database.createServerTables().ok());
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0, most = 0, rounds = 0, answered = 0;
    test::FakeService wechat(2 * kInFlight);
    wechat.reply("GET", "/cgi-bin/token", reply({{"access_token", "TOKEN"}, {"expires_in", 7200}}));
    wechat.on("POST", kSendPath, [&](const test::RecordedRequest&) {
        std::unique_lock lock(mutex);
        if (answered++ == 0) return reply({{"errcode", 0}, {"errmsg", "ok"}});  // the token's trial
        most = std::max(most, ++waiting);
        const int round = rounds;
        if (waiting >= kInFlight) {
            ++rounds;  // releases this round's waiters
            changed.notify_all();
        } else {
            changed.wait_for(lock, 10s, [&] { return rounds != round; });
        }
        --waiting;
        return reply({{"errcode", 0}, {"errmsg", "ok"}});
    });
    WechatSettings settings(wechat.baseUrl());
    auto limited = std::make_shared<config::Config>(*core::config());
    limited->miniProgram.reminderInFlight = kInFlight;
    core::setConfig(limited);
    wechat::Client client(connectRedis(kSharedRedisDb));
    Seed seed(database.db());
    // The first message goes alone (it tries the token); the next 4 * kInFlight go kInFlight at once.
    for (int i = 0; i <= 4 * kInFlight; ++i) {
        const auto id = seed.user("u" + std::to_string(100 + i), "open-" + std::to_string(i));
        seed.task(id, seed.plant(id, "p"), 0);
    }
    auto run = plant::CareReminder(database.db(), client, nullptr).Run();
    ASSERT_TRUE(run.ok()) << run.error().message;
    EXPECT_EQ(run->reminded, 4 * kInFlight + 1);
    EXPECT_EQ(most, kInFlight);
}

TEST(CareReminderStatements, ThreePerBatchWhateverTheNumberOfUsers) {
    if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
    test::TestDatabase database("sqlite", "info");
    ASSERT_TRUE(database.createServerTables().ok());
    FakeWechat wechat;
    WechatSettings settings(wechat.service.baseUrl());
    wechat::Client client(connectRedis(kSharedRedisDb));
    Seed seed(database.db());
    auto statements = [&](int64_t batch) {
        testing::internal::CaptureStdout();
        auto run = plant::CareReminder(database.db(), client, nullptr, batch).Run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(run.ok());
        size_t n = 0;
        for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++n;
        return n;
    };
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) {
        const auto id = seed.user("u" + std::to_string(i), "open-" + std::to_string(i));
        seed.task(id, seed.plant(id, "p"), 0);
    }
    (void)testing::internal::GetCapturedStdout();
    // tasks, their users and their plants per batch; a last read finds no task
    EXPECT_EQ(statements(4), 3u * 3);
    EXPECT_EQ(statements(5), 3u * 2 + 1);
    EXPECT_EQ(statements(100), 3u);
    EXPECT_EQ(wechat.service.requests("POST", kSendPath).size(), 30u);
}

TEST(CareReminderToken, ARefusedAccessTokenIsRenewedOnceAndTheUserRetried) {
    if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
    test::TestDatabase database("sqlite");
    ASSERT_TRUE(database.createServerTables().ok());
    FakeWechat wechat;
    wechat.service.reply("GET", "/cgi-bin/token", reply({{"access_token", "NEW"}, {"expires_in", 7200}}));
    wechat.service.on("POST", kSendPath, [](const test::RecordedRequest& r) {
        if (r.param("access_token") == "OLD") return reply({{"errcode", 40001}, {"errmsg", "invalid credential"}});
        if (r.param("access_token") == "STALE") return reply({{"errcode", 42001}, {"errmsg", "access_token expired"}});
        return reply({{"errcode", 0}, {"errmsg", "ok"}});
    });
    WechatSettings settings(wechat.service.baseUrl());
    auto redis = connectRedis(kRenewalRedisDb);
    wechat::Client client(redis);
    Seed seed(database.db());
    for (int i = 1; i <= 3; ++i) {
        const auto id = seed.user("u" + std::to_string(i), "open-" + std::to_string(i));
        seed.task(id, seed.plant(id, "p"), 0);
    }
    for (const char* rejected : {"OLD", "STALE"}) {
        wechat.service.clear();
        ASSERT_TRUE(redis->set(kTokenKey, rejected).ok());
        EXPECT_TRUE(plant::CareReminder(database.db(), client, nullptr).SendCareMsg().ok());
        const auto requests = wechat.service.requests("POST", kSendPath);
        ASSERT_EQ(requests.size(), 4u) << rejected;  // the first user twice, then the others
        EXPECT_EQ(requests[0].param("access_token"), rejected);
        for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].param("access_token"), "NEW");
        EXPECT_EQ(wechat.service.requests("GET", "/cgi-bin/token").size(), 1u);
        EXPECT_EQ(redis->get(kTokenKey).value(), std::optional<std::string>("NEW"));
    }
    // A token refused again after renewal fails that user only once more.
    wechat.service.reply("GET", "/cgi-bin/token", reply({{"access_token", "OLD"}, {"expires_in", 7200}}));
    wechat.service.clear();
    ASSERT_TRUE(redis->set(kTokenKey, "OLD").ok());
    auto run = plant::CareReminder(database.db(), client, nullptr).Run();
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->failed, 3);
    EXPECT_EQ(wechat.service.requests("POST", kSendPath).size(), 6u);
}

TEST(CareReminderProcesses, TwoServersOnOneDatabaseAndRedisRemindEachUserOnce) {
    test::TestDatabase database("pgsql");
    if (!database.available()) GTEST_SKIP() << "pgsql is not provided by the test script";
    if (!redisAddr()) GTEST_SKIP() << "needs the test script's Redis";
    ASSERT_TRUE(database.createServerTables().ok());
    db::setTablePrefix("brivanta_");
    Seed seed(database.db());
    for (int i = 1; i <= 20; ++i) {
        const auto id = seed.user("u" + std::to_string(100 + i), "open-" + std::to_string(i));
        seed.task(id, seed.plant(id, "p"), 0);
    }
    const int64_t redisDb = kSharedRedisDb;
    auto redis = connectRedis(redisDb);
    ASSERT_TRUE(redis->del({kTokenKey, plant::CareReminder::DayKey(today())}).ok());
    FakeWechat wechat;

    char tmpl[] = "/tmp/brivanta-reminder-XXXXXX";
    const std::string logs = mkdtemp(tmpl);
    const std::string config =
        std::string("system:\n  addr: 0\n  db-type: pgsql\n  router-prefix: \"\"\n") +
        "jwt:\n  signing-key: test-signing-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n" +
        // Each server says on its output when it finds the day's run taken.
        "logger:\n  level: info\n  log-in-console: true\n  retention-day: 0\n  director: " + logs + "\n" +
        "redis:\n  addr: \"" + redisAddr() + "\"\n  db: " + std::to_string(redisDb) + "\n" +
        "mini-program:\n  app-id: wx-app\n  app-secret: secret\n  reminder-cron: \"*/2 * * * * *\"\n" +
        "service-hosts:\n  wechat: \"" + wechat.service.baseUrl() + "\"\n" + database.configYaml();
    {
        test::ServerProcess one({.config = config});
        test::ServerProcess two({.config = config});
        for (int i = 0; i < 600 && wechat.service.requests("POST", kSendPath).size() < 20; ++i)
            std::this_thread::sleep_for(100ms);
        // Each server fires again after these and finds the day taken: that run is the one that
        // would remind everyone a second time.
        auto taken = [](const test::ServerProcess& server) {
            const std::string out = server.output();
            size_t n = 0;
            for (size_t at = out.find(kDayTaken); at != std::string::npos; at = out.find(kDayTaken, at + 1)) ++n;
            return n;
        };
        const size_t before[2] = {taken(one), taken(two)};
        for (int i = 0; i < 600 && (taken(one) == before[0] || taken(two) == before[1]); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_GT(taken(one), before[0]) << one.output();
        EXPECT_GT(taken(two), before[1]) << two.output();
    }
    const auto requests = wechat.service.requests("POST", kSendPath);
    EXPECT_EQ(requests.size(), 20u);
    EXPECT_EQ(wechat.sent().size(), 20u);
    EXPECT_TRUE(redis->exists(plant::CareReminder::DayKey(today())).value());
    std::filesystem::remove_all(logs);
}
