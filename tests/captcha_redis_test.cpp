// Captcha answers kept in Redis (captcha.store: redis), shared by every instance.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "clients/redis_client.hpp"
#include "core/config.hpp"
#include "core/current_config.hpp"
#include "identity/captcha.hpp"
#include "identity/captcha_redis_store.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using identity::RedisCaptchaStore;

namespace {

// Tests here look at entries through redis, a connection apart from those of the stores under
// test, so what they read is what reached the server. Without an address the skip in SetUp also
// skips the test body, so addr is set wherever a body uses it.
class CaptchaInRedis : public testing::Test {
protected:
    void SetUp() override {
        addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        if (!addr) GTEST_SKIP() << "needs the test script's Redis";
        redis = connect();
        // connectSingle hands back a client even when nothing answers, as the test with Redis down
        // relies on, so only the ping proves the server reachable. A fatal failure here keeps the
        // test body from running.
        ASSERT_TRUE(redis->ping().ok()) << "the test script's Redis at " << addr << " is unreachable";
    }
    std::shared_ptr<clients::RedisClient> connect() const {
        return clients::RedisClient::connectSingle(addr, "", 0).value();
    }
    // Another instance: a store on a connection of its own.
    RedisCaptchaStore instance() const {
        return RedisCaptchaStore(connect());
    }
    // Built from the store's own prefix, so a direct read finds the entry that the store wrote.
    std::string key(const std::string& id) const { return RedisCaptchaStore::kKeyPrefix + id; }

    const char* addr = nullptr;
    std::shared_ptr<clients::RedisClient> redis;
};

}  // namespace

TEST_F(CaptchaInRedis, OneAttemptPerCaptchaFromAnyInstance) {
    auto drawing = instance();
    auto checking = instance();
    auto c = identity::GenerateCaptcha(drawing);
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(redis->get(key(c->id)).value(), c->answer);
    const long long ttl = redis->ttl(key(c->id)).value();
    // Leaves room for a slow run: 591 to 600 seconds pass.
    EXPECT_GT(ttl, 590);
    EXPECT_LE(ttl, 600);  // the captcha's ten minutes

    EXPECT_TRUE(checking.verify(c->id, c->answer));
    EXPECT_FALSE(drawing.verify(c->id, c->answer));  // used up, on every instance
    EXPECT_FALSE(redis->exists(key(c->id)).value());

    auto wrong = identity::GenerateCaptcha(drawing);
    ASSERT_TRUE(wrong.ok());
    // The drawn answer may itself be "0000"; then "1111" is sent, so the attempt is wrong whatever
    // was drawn.
    EXPECT_FALSE(checking.verify(wrong->id, wrong->answer == "0000" ? "1111" : "0000"));
    EXPECT_FALSE(drawing.verify(wrong->id, wrong->answer));  // a wrong attempt uses it up too

    // Empty id or answer: refused without touching the entry.
    ASSERT_TRUE(drawing.save("kept", "1234").ok());
    EXPECT_FALSE(checking.verify("kept", ""));
    EXPECT_FALSE(checking.verify("", "1234"));
    // Succeeds only if neither refusal above consumed the entry, so it has to come last.
    EXPECT_TRUE(checking.verify("kept", "1234"));
}

// Six threads race for one captcha, over twenty rounds to give a bad interleaving more chances. If
// reading and deleting the entry were separate steps, two threads could both see the answer and
// the count would exceed 1.
TEST_F(CaptchaInRedis, ConcurrentVerifiesOnSeveralInstancesAdmitExactlyOne) {
    auto drawing = instance();
    for (int round = 0; round < 20; ++round) {
        auto c = identity::GenerateCaptcha(drawing);
        ASSERT_TRUE(c.ok());
        std::atomic<int> admitted{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] {
                // Opened inside the thread, so the attempts compete over separate connections.
                auto mine = instance();
                if (mine.verify(c->id, c->answer)) ++admitted;
            });
        // The threads hold c and admitted by reference, so they must end before the count is read
        // and the round's variables go away.
        for (auto& t : threads) t.join();
        EXPECT_EQ(admitted.load(), 1) << "round " << round;
    }
}

TEST_F(CaptchaInRedis, RedisDownFailsTheDrawingAndRefusesTheAnswer) {
    auto down = clients::RedisClient::connectSingle("127.0.0.1:1", "", 0).value();
    RedisCaptchaStore store(down);
    EXPECT_FALSE(identity::GenerateCaptcha(store).ok());
    EXPECT_FALSE(store.verify("any", "1234"));
    // A store without a client has to report failure as well, not crash.
    RedisCaptchaStore none(nullptr);
    EXPECT_FALSE(identity::GenerateCaptcha(none).ok());
    EXPECT_FALSE(none.verify("any", "1234"));
}

// The routes follow captcha.store: answers drawn through the server are in Redis, and an
// answer another instance put there is accepted by this one's login.
TEST_F(CaptchaInRedis, RoutesUseTheConfiguredStore) {
    test::TestServer server({.sqlite = true, .extraYaml = "captcha:\n  store: redis\n"});
    ASSERT_TRUE(redis->ping().ok()) << "the server's Redis at " << addr;
    ASSERT_EQ(core::config()->captcha.store, "redis");
    // The default store is shared by the whole process and may hold entries from elsewhere, so the
    // later check compares with this count and not with zero.
    const size_t inMemory = identity::defaultCaptchaStore().size();

    auto drawn = server.http.get("/auth/captcha").json();
    ASSERT_EQ(drawn["code"], 200) << drawn.dump();
    const std::string id = drawn["data"]["captchaId"];
    auto answer = redis->get(key(id)).value();
    // value() above unwraps the outcome of the command; this checks that the key existed, before
    // *answer is used.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(identity::defaultCaptchaStore().size(), inMemory);

    auto login = [&](const std::string& captchaId, const std::string& captcha) {
        return server.http.postJson("/auth/login", {{"account", "nobody"}, {"password", "x"},
                                                    {"captcha", captcha}, {"captchaId", captchaId}})
            .json()["msg"];
    };
    // Past the captcha, the unknown account is what fails.
    EXPECT_EQ(login(id, *answer), "用户名不存在或者密码错误");
    // The first login failed on its account, yet it used up the captcha, so the same answer is now
    // refused.
    EXPECT_EQ(login(id, *answer), "验证码错误");

    ASSERT_TRUE(instance().save("from-another-instance", "4321").ok());
    EXPECT_EQ(login("from-another-instance", "4321"), "用户名不存在或者密码错误");

    // The process's own store is not consulted.
    identity::defaultCaptchaStore().set("only-in-memory", "1111");
    EXPECT_EQ(login("only-in-memory", "1111"), "验证码错误");
    // Shows that the entry was there all along and that the login left it alone; it also takes it
    // out of the shared store.
    EXPECT_TRUE(identity::defaultCaptchaStore().verify("only-in-memory", "1111"));
}
