// The Redis client and the start-up connect, against real redis-server processes on loopback.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hiredis/hiredis.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/redis_setup.hpp"
#include "clients/redis_client.hpp"
#include "core/config.hpp"
#include "core/logger.hpp"
#include "support/ports.hpp"
#include "support/redis_process.hpp"

using namespace brivanta;
using clients::RedisClient;
using clients::RedisOptions;
using clients::Reply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::RedisProcess;
using test::answers;
using test::makeTempDir;
using test::kRedisServer;
using test::haveRedisServer;

// An empty result means that no redis-cli was found, and the cluster tests take it as their reason
// to skip.
std::string findRedisCli() {
    for (const char* p : {"/usr/bin/redis-cli", "/usr/local/bin/redis-cli"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// Success here says only that the arguments are usable. The connection is made by the first
// command, so a wrong password or a server that is down shows up later, in that command's result.
std::shared_ptr<RedisClient> single(const std::string& addr, const std::string& password = "",
                                    int64_t db = 0, RedisOptions options = {}) {
    auto c = RedisClient::connectSingle(addr, password, db, options);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message);
    return c.ok() ? c.value() : nullptr;
}

// The process id separates concurrent runs and the counter separates calls within one run, so
// tests can use a server that holds other keys.
std::string uniquePrefix() {
    static std::atomic<int> n{0};
    return "brivanta-redis-test:" + std::to_string(::getpid()) + ":" + std::to_string(n++) + ":";
}

// The steady clock is not moved by changes to the system time, which matters because the results
// are compared with upper limits.
template <class F>
std::chrono::milliseconds timed(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

}  // namespace

// ---------------------------------------------------------------- slots

TEST(RedisKeySlot, Crc16AndHashTags) {
    // 0x31C3 is the published CRC16 check value for "123456789". It is 12739, below 16384, so the
    // mask leaves it as it is.
    EXPECT_EQ(RedisClient::keySlot("123456789"), 0x31C3 & 16383);
    EXPECT_EQ(RedisClient::keySlot("foo"), 12182);
    EXPECT_EQ(RedisClient::keySlot("bar"), 5061);
    // With a tag, only the text between the first { and the next } is hashed, so both keys land in
    // the slot of "user1000".
    EXPECT_EQ(RedisClient::keySlot("{user1000}.following"), RedisClient::keySlot("user1000"));
    EXPECT_EQ(RedisClient::keySlot("{user1000}.followers"), RedisClient::keySlot("user1000"));
    // Only the first tag counts; {zap} plays no part.
    EXPECT_EQ(RedisClient::keySlot("foo{bar}{zap}"), RedisClient::keySlot("bar"));
    // The tag starts after the first brace and ends at the first closing one, so the second {
    // belongs to it and "{bar" is hashed.
    EXPECT_EQ(RedisClient::keySlot("foo{{bar}}zap"), RedisClient::keySlot("{bar"));
    // An empty tag does not count: the whole key is hashed.
    EXPECT_NE(RedisClient::keySlot("foo{}{bar}"), RedisClient::keySlot("bar"));
    // Nor is the empty tag itself hashed, which would put all such keys in one slot.
    EXPECT_NE(RedisClient::keySlot("foo{}{bar}"), RedisClient::keySlot(""));
}

TEST(RedisClientArgs, RejectsUnusableAddresses) {
    // These calls fail without any server: a port that is not a number, a port above 65535, a
    // negative database, no seed address, and an empty address in the list.
    EXPECT_FALSE(RedisClient::connectSingle("127.0.0.1:notaport", "", 0).ok());
    EXPECT_FALSE(RedisClient::connectSingle("127.0.0.1:70000", "", 0).ok());
    EXPECT_FALSE(RedisClient::connectSingle("127.0.0.1:6379", "", -1).ok());
    EXPECT_FALSE(RedisClient::connectCluster({}, "").ok());
    EXPECT_FALSE(RedisClient::connectCluster({"127.0.0.1:1", ""}, "").ok());
    EXPECT_TRUE(RedisClient::connectSingle("localhost:6379", "", 3).ok());  // nothing dialled yet
}

// ---------------------------------------------------------------- one server

class RedisSingle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
    }
};

// One client is taken through the basic commands. The keys carry a unique prefix and are removed
// at the end, since the server may be a shared one.
TEST_F(RedisSingle, GetSetExpiryDelPipeline) {
    std::unique_ptr<RedisProcess> own;
    std::string addr;
    // A non-empty variable names a server that is already running; otherwise the test starts its
    // own, which lives as long as this pointer.
    if (const char* shared = std::getenv("BRIVANTA_TEST_REDIS_ADDR"); shared && *shared) {
        addr = shared;
    } else {
        own = std::make_unique<RedisProcess>();
        addr = own->addr();
    }
    auto client = single(addr);
    ASSERT_TRUE(client);
    const std::string p = uniquePrefix();

    auto pong = client->ping();
    ASSERT_TRUE(pong.ok()) << pong.error().message;
    EXPECT_EQ(pong.value(), "PONG");

    auto missing = client->get(p + "none");
    // A key that does not exist is a successful call with an empty optional. Errors are kept for
    // calls that did not work.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());

    ASSERT_TRUE(client->set(p + "a", std::string("va\0lue", 6)).ok());  // binary safe
    auto a = client->get(p + "a");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a.value().has_value());
    EXPECT_EQ(*a.value(), std::string("va\0lue", 6));
    // Redis answers -1 for a key without an expiry and -2 for a key that does not exist.
    EXPECT_EQ(client->ttl(p + "a").value(), -1);
    EXPECT_EQ(client->ttl(p + "none").value(), -2);

    ASSERT_TRUE(client->set(p + "b", "vb", 100s).ok());
    auto ttl = client->ttl(p + "b");
    ASSERT_TRUE(ttl.ok());
    // The lower bound leaves room for a slow run; the upper one shows that the expiry was sent in
    // seconds and not in another unit.
    EXPECT_GT(ttl.value(), 95);
    EXPECT_LE(ttl.value(), 100);

    ASSERT_TRUE(client->set(p + "short", "x", 1s).ok());
    EXPECT_TRUE(client->exists(p + "short").value());
    // The wait is longer than the one-second life by a wide margin, so the key is gone even if
    // timing is coarse.
    std::this_thread::sleep_for(2100ms);
    EXPECT_FALSE(client->exists(p + "short").value());
    EXPECT_FALSE(client->get(p + "short").value().has_value());

    auto removed = client->del({p + "a", p + "b", p + "none"});
    ASSERT_TRUE(removed.ok());
    // Only keys that existed are counted: a and b, but not none.
    EXPECT_EQ(removed.value(), 2);
    EXPECT_FALSE(client->exists(p + "a").value());
    // Redis itself refuses DEL without keys, so the client has to answer 0 for an empty list.
    EXPECT_EQ(client->del({}).value(), 0);

    // Seven commands give seven replies in the same positions. The failing LPUSH occupies place 4,
    // and the commands after it still run.
    auto replies = client->pipeline({{"SET", p + "n", "1"},
                                     {"INCRBY", p + "n", "41"},
                                     {"GET", p + "n"},
                                     {"GET", p + "none"},
                                     {"LPUSH", p + "n", "x"},  // wrong type: an error reply in place
                                     {"RPUSH", p + "l", "a", "b"},
                                     {"LRANGE", p + "l", "0", "-1"}});
    // The call as a whole succeeds although one reply is an error, so callers must look at each
    // reply.
    ASSERT_TRUE(replies.ok()) << replies.error().message;
    ASSERT_EQ(replies->size(), 7u);
    EXPECT_TRUE((*replies)[0].isStatus());
    EXPECT_EQ((*replies)[0].str, "OK");
    // The value was set to 1 and raised by 41, so both this reply and the GET after it show 42.
    EXPECT_EQ((*replies)[1].integer, 42);
    EXPECT_EQ((*replies)[2].str, "42");
    EXPECT_TRUE((*replies)[3].isNil());
    EXPECT_TRUE((*replies)[4].isError());
    EXPECT_NE((*replies)[4].str.find("WRONGTYPE"), std::string::npos);
    ASSERT_TRUE((*replies)[6].isArray());
    ASSERT_EQ((*replies)[6].elements.size(), 2u);
    EXPECT_EQ((*replies)[6].elements[1].str, "b");

    // A top-level error reply is an Error for command().
    auto wrong = client->command({"LPUSH", p + "n", "x"});
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().message.find("WRONGTYPE"), std::string::npos);
    auto getWrong = client->get(p + "l");
    // Reading a list with get() is an error, which keeps it apart from a missing key.
    EXPECT_FALSE(getWrong.ok());
    // A command without words is refused.
    EXPECT_FALSE(client->command({}).ok());

    EXPECT_EQ(client->del({p + "n", p + "l"}).value(), 2);
}

TEST_F(RedisSingle, AuthAndSelectApplyToEveryConnection) {
    RedisProcess server({"--requirepass", "s3cret pass"});
    // Two connections serve four threads, so both get used, and each has to log in and select db 3
    // for itself.
    auto db3 = single(server.addr(), "s3cret pass", 3, {.poolSize = 2});
    auto db0 = single(server.addr(), "s3cret pass", 0);
    ASSERT_TRUE(db3 && db0);

    // Several connections at once, each must be authenticated and on db 3.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                if (!db3->set("k" + std::to_string(t) + ":" + std::to_string(i), "v").ok()) ++failures;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads write 25 different keys each, which makes 100. A connection that skipped SELECT
    // would have written to db 0, and the next line would find keys there.
    EXPECT_EQ(db3->command({"DBSIZE"}).value().integer, 100);
    EXPECT_EQ(db0->command({"DBSIZE"}).value().integer, 0);
    EXPECT_FALSE(db0->get("k0:0").value().has_value());
    EXPECT_EQ(db3->get("k0:0").value().value_or(""), "v");

    // Creating the client works even with a wrong password; the first command brings the server's
    // refusal to light.
    auto wrongPassword = single(server.addr(), "nope", 0);
    auto r = wrongPassword->ping();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("WRONGPASS"), std::string::npos) << r.error().message;

    auto noPassword = single(server.addr(), "", 0);
    auto n = noPassword->get("k0:0");
    ASSERT_FALSE(n.ok());
    EXPECT_NE(n.error().message.find("NOAUTH"), std::string::npos) << n.error().message;

    // The database number is accepted when the client is made, and the failed SELECT then fails
    // the command.
    auto badDb = single(server.addr(), "s3cret pass", 99999);
    EXPECT_FALSE(badDb->ping().ok());
}

// The same client object lives through a restart, an outage and a second start. It must recover
// without being built again.
TEST_F(RedisSingle, RestartHealsAndDownFailsFast) {
    RedisProcess server({"--requirepass", "pw"});
    auto client = single(server.addr(), "pw", 2, {.poolSize = 4});
    ASSERT_TRUE(client);

    // Fill the pool with several idle connections.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) (void)client->set("warm" + std::to_string(t), "x");
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(client->set("before", "1").ok());

    // Restart behind the client's back: every pooled connection is now dead.
    server.stop();
    // The new process uses the same address but has no data, and it knows nothing of the earlier
    // logins.
    server.start();
    auto retriesBefore = client->stats().retries;
    auto afterRestart = client->set("after", "2");
    ASSERT_TRUE(afterRestart.ok()) << afterRestart.error().message;
    // Several pooled connections may be dead, yet a single retry must do. If the retry simply took
    // the next idle connection, it could meet another dead one.
    EXPECT_EQ(client->stats().retries, retriesBefore + 1);
    EXPECT_EQ(client->get("after").value().value_or(""), "2");
    EXPECT_FALSE(client->get("before").value().has_value());  // no persistence: a new server
    // AUTH and SELECT were applied again: the key is in db 2.
    auto db2 = single(server.addr(), "pw", 2);
    // A new client bound to db 2 sees the key and one bound to db 0 does not, so the reconnect did
    // not fall back to the default database.
    EXPECT_TRUE(db2->exists("after").value());
    auto db0 = single(server.addr(), "pw", 0);
    EXPECT_FALSE(db0->exists("after").value());

    // Down: every call fails quickly with an error.
    server.stop();
    for (int i = 0; i < 3; ++i) {
        // The result starts out as a success, so the check below fails if the call never assigned
        // it.
        Result<std::optional<std::string>> r = std::optional<std::string>{};
        auto took = timed([&] { r = client->get("after"); });
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_LT(took, 1000ms) << r.error().message;
    }
    auto pingDown = client->ping();
    ASSERT_FALSE(pingDown.ok());
    // The message names the address, which tells the reader of a log which server could not be
    // reached.
    EXPECT_NE(pingDown.error().message.find(server.addr()), std::string::npos) << pingDown.error().message;
    // Without a connection there are no replies to return, so the whole pipeline fails, unlike a
    // pipeline in which one command gets an error reply.
    EXPECT_FALSE(client->pipeline({{"PING"}, {"PING"}}).ok());

    // Up again on the same port: the same client works.
    server.start();
    auto back = client->set("again", "3");
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(client->get("again").value().value_or(""), "3");
    EXPECT_EQ(client->ping().value(), "PONG");
}

// A stopped process keeps its sockets open, and the kernel goes on accepting data for it, so
// nothing is refused or closed. Only the client's own time limit can end the wait.
TEST_F(RedisSingle, StalledServerTimesOutInsteadOfHanging) {
    RedisProcess server;
    auto client = single(server.addr(), "", 0, {.connectTimeout = 300ms, .ioTimeout = 300ms});
    // This leaves a connected, idle connection in the pool, so the stall is met while waiting for
    // a reply.
    ASSERT_TRUE(client->set("k", "v").ok());
    ::kill(server.pid(), SIGSTOP);
    Result<std::optional<std::string>> r = std::optional<std::string>{};
    auto took = timed([&] { r = client->get("k"); });
    ::kill(server.pid(), SIGCONT);
    // The server is resumed before anything is checked, so a failed assertion cannot leave it
    // stopped.
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("timeout"), std::string::npos) << r.error().message;
    // The bound is looser than the 300 ms limit, leaving room for another attempt and a busy
    // machine.
    EXPECT_LT(took, 2000ms);
    // One timeout must not spoil the client: it works again once the server runs.
    auto again = client->get("k");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again.value().value_or(""), "v");
}

// Eight threads share three connections, so some have to wait for one to come free instead of
// failing or opening more.
TEST_F(RedisSingle, ManyThreadsShareASmallPool) {
    RedisProcess server;
    auto client = single(server.addr(), "", 0, {.poolSize = 3});
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (!client->command({"INCR", "counter"}).ok()) ++failures;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 threads times 100 increments make 800. INCR is not repeatable without effect, so a command
    // sent twice would push the count above that, and a lost one would leave it below.
    EXPECT_EQ(client->get("counter").value().value_or(""), "800");
    // At most three connections were ever opened, which shows that they are handed back and used
    // again.
    EXPECT_LE(client->stats().connects, 3u);
}

// ---------------------------------------------------------------- start-up connect

namespace {

// One log call, with its field values turned into text so that tests can compare them as strings.
// A key given twice would keep its last value.
struct Entry {
    log::Level level;
    std::string message;
    std::map<std::string, std::string> fields;
};

class CaptureLogger final : public log::Logger {
public:
    // Every level is accepted, so the number of entries is the number of log calls made.
    bool enabled(log::Level) const override { return true; }
    void write(log::Level level, std::string_view message, const std::vector<log::Field>& fields,
               const std::source_location&) override {
        Entry e{level, std::string(message), {}};
        for (const auto& f : fields) {
            std::ostringstream text;
            // The field value is a variant, so the visitor has to handle every alternative:
            // Seconds is unwrapped to its number, and the rest are streamed as they are.
            std::visit(
                [&](const auto& v) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, log::Seconds>) text << v.value;
                    else text << v;
                },
                f.value);
            e.fields[f.key] = text.str();
        }
        // The entry is built before the lock is taken, so the lock covers only the append.
        std::lock_guard lk(mu_);
        entries_.push_back(std::move(e));
    }
    // Returns a copy made under the lock. Tests may then read it with operator[], which can insert
    // into the map, without touching the logger's own list.
    std::vector<Entry> entries() const {
        std::lock_guard lk(mu_);
        return entries_;
    }

private:
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
};

// Installs a logger that records, so the tests can check what InitRedis reports as well as what it
// returns.
class RedisInit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
        logger_ = std::make_shared<CaptureLogger>();
        log::install(logger_);
    }
    // Runs after a skip as well, so a recording logger never stays installed for the next test.
    void TearDown() override { log::install(nullptr); }
    std::shared_ptr<CaptureLogger> logger_;
};

}  // namespace

TEST_F(RedisInit, LogsThePongAndKeepsTheClient) {
    RedisProcess server({"--requirepass", "pw"});
    config::Redis cfg;
    cfg.name = "cache";
    cfg.addr = server.addr();
    cfg.password = "pw";
    cfg.db = 1;
    auto client = app::InitRedis(cfg);
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->isCluster());
    auto entries = logger_->entries();
    // A successful connect logs once, after the ping has been answered.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, log::Level::Info);
    EXPECT_EQ(entries[0].message, "Redis connect ping response:");
    EXPECT_EQ(entries[0].fields["name"], "cache");
    EXPECT_EQ(entries[0].fields["pong"], "PONG");
    // Name and pong are the only fields, so neither the address nor the password gets into the
    // log.
    EXPECT_EQ(entries[0].fields.size(), 2u);

    ASSERT_TRUE(client->set("x", "1").ok());
    // A separate client on db 1 finds the key, which shows that the configured database was
    // applied.
    EXPECT_TRUE(single(server.addr(), "pw", 1)->exists("x").value());
}

TEST_F(RedisInit, UnreachableServerLogsTwoErrorsAndGivesNothing) {
    config::Redis cfg;
    cfg.name = "cache";
    // The port is held for the whole test so that no other process can start answering on it;
    // connecting to it is refused.
    const test::HeldPort nobody;
    cfg.addr = "127.0.0.1:" + std::to_string(nobody.port());
    std::shared_ptr<RedisClient> client;
    auto took = timed([&] { client = app::InitRedis(cfg); });
    EXPECT_FALSE(client);
    EXPECT_LT(took, 2000ms);
    auto entries = logger_->entries();
    // One failure gives two entries: first the failed ping with the name and the error, then the
    // failed connect, which repeats the error without the name.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, log::Level::Error);
    EXPECT_EQ(entries[0].message, "Redis connect ping failed,err:");
    EXPECT_EQ(entries[0].fields["name"], "cache");
    EXPECT_NE(entries[0].fields["error"].find("refused"), std::string::npos) << entries[0].fields["error"];
    EXPECT_EQ(entries[0].fields.size(), 2u);
    EXPECT_EQ(entries[1].level, log::Level::Error);
    EXPECT_EQ(entries[1].message, "Redis connect failed,err:");
    // The same text appears in both entries, so the cause can be found from either one.
    EXPECT_EQ(entries[1].fields["error"], entries[0].fields["error"]);
    EXPECT_EQ(entries[1].fields.size(), 1u);
}

TEST_F(RedisInit, WrongPasswordAndBadAddressFailTheSameWay) {
    RedisProcess server({"--requirepass", "pw"});
    config::Redis cfg;
    cfg.name = "n";
    cfg.addr = server.addr();
    // The server is up and reachable here, so the failure comes from the login. With the address
    // set further down, the port is not a number.
    cfg.password = "wrong";
    EXPECT_FALSE(app::InitRedis(cfg));
    cfg.addr = "nohost:port";
    EXPECT_FALSE(app::InitRedis(cfg));
    auto entries = logger_->entries();
    // Two failed calls with two entries each: 0 and 1 come from the wrong password, 2 and 3 from
    // the bad address.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_NE(entries[0].fields["error"].find("WRONGPASS"), std::string::npos);
    EXPECT_EQ(entries[2].message, "Redis connect ping failed,err:");
    EXPECT_EQ(entries[3].message, "Redis connect failed,err:");
}

// ---------------------------------------------------------------- cluster

namespace {

// Three separate server processes that create() joins into one cluster without replicas. Every
// node is therefore a master with a share of the slots, and tests can ask a node directly to check
// what the cluster client did.
class Cluster {
public:
    Cluster() {
        for (int i = 0; i < 3; ++i) {
            // The bus port is named and held: the default, port + 10000, may be taken or beyond 65535.
            busPorts.push_back(std::make_unique<test::HeldPort>());
            // These options only allow clustering. The nodes do not know one another and serve no
            // slots until create() has run.
            std::vector<std::string> clusterArgs = {
                "--cluster-enabled",      "yes",  "--cluster-config-file", "nodes.conf",
                "--cluster-node-timeout", "5000", "--cluster-port",        std::to_string(busPorts.back()->port())};
            nodes.push_back(std::make_unique<RedisProcess>(clusterArgs));
        }
    }

    // Assigns the slots with redis-cli and waits until every node reports the cluster ok.
    std::string create(const std::string& cli) {
        // The timeout command limits redis-cli to 60 seconds, so a cluster that cannot be formed
        // does not hang the suite. A run cut short exits non-zero and is reported like any other
        // failure.
        std::string cmd = "timeout 60 " + cli + " --cluster create";
        for (auto& n : nodes) cmd += " " + n->addr();
        cmd += " --cluster-replicas 0 --cluster-yes >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return "redis-cli --cluster create failed";
        // One 30-second deadline is shared by all nodes, not given to each.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        // Nodes learn the state from each other at different moments, so each is asked until it
        // reports ok for itself. Stopping at the first could let a test meet a node that still
        // refuses commands.
        for (auto& n : nodes) {
            auto admin = single(n->addr());
            for (;;) {
                auto info = admin->command({"CLUSTER", "INFO"});
                if (info.ok() && info->str.find("cluster_state:ok") != std::string::npos) break;
                if (std::chrono::steady_clock::now() > deadline) return "cluster did not become ok";
                std::this_thread::sleep_for(50ms);
            }
        }
        // An empty string means success; any other text is the reason for the failure.
        return {};
    }

    std::vector<std::string> addrs() const {
        std::vector<std::string> out;
        for (auto& n : nodes) out.push_back(n->addr());
        return out;
    }

    // Port of the master serving the slot, as node 0 sees it.
    int ownerPort(int slot) {
        // Each range in the reply is [first slot, last slot, master, ...], and a master is [ip,
        // port, ...]. Both ends are inclusive: slot 5061 lies in a range from 0 to 5460, so the
        // port in that range's master is returned.
        auto slots = single(nodes[0]->addr())->command({"CLUSTER", "SLOTS"});
        if (!slots.ok()) return -1;
        for (const auto& range : slots->elements)
            if (range.elements[0].integer <= slot && slot <= range.elements[1].integer)
                return int(range.elements[2].elements[1].integer);
        // No range covers the slot, or the query failed above. byPort() then finds no node with
        // port -1 and throws, so the mistake does not pass unnoticed.
        return -1;
    }

    RedisProcess& byPort(int port) {
        for (auto& n : nodes)
            if (n->port() == port) return *n;
        throw std::runtime_error("no such node");
    }

    // The id is the name by which the CLUSTER SETSLOT commands refer to a node.
    static std::string id(RedisProcess& n) { return single(n.addr())->command({"CLUSTER", "MYID"}).value().str; }

    // Declared before the nodes, so the bus ports are released only after the servers using them
    // are gone.
    std::vector<std::unique_ptr<test::HeldPort>> busPorts;
    std::vector<std::unique_ptr<RedisProcess>> nodes;
};

// One cluster serves all tests of the suite, while each test gets a client of its own. The
// client's counters therefore start at zero in every test, but keys and slot moves on the servers
// carry over.
class RedisCluster : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A missing program only leaves the cluster unbuilt; SetUp then skips each test and gives
        // the reason.
        if (!haveRedisServer()) return;
        cli_ = findRedisCli();
        if (cli_.empty()) return;
        cluster_ = new Cluster();
        // The error is kept and not checked here, so that every test reports it through SetUp.
        setupError_ = cluster_->create(cli_);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when no cluster was built.
        delete cluster_;
        cluster_ = nullptr;
    }
    void SetUp() override {
        if (!haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
        if (cli_.empty()) GTEST_SKIP() << "redis-cli is not installed: no cluster can be formed";
        ASSERT_TRUE(setupError_.empty()) << setupError_;
        auto c = RedisClient::connectCluster(cluster_->addrs(), "");
        ASSERT_TRUE(c.ok());
        client_ = c.value();
    }

    static inline Cluster* cluster_ = nullptr;
    static inline std::string cli_, setupError_;
    std::shared_ptr<RedisClient> client_;
};

}  // namespace

TEST_F(RedisCluster, KeysSpreadOverSlotsAndPipelineKeepsOrder) {
    ASSERT_TRUE(client_->isCluster());
    EXPECT_EQ(client_->ping().value(), "PONG");
    // Collects the port that serves each key. Three different ports at the end mean that the loop
    // really wrote to all three nodes.
    std::set<int> owners;
    for (int i = 0; i < 60; ++i) {
        std::string key = "spread:" + std::to_string(i);
        owners.insert(cluster_->ownerPort(RedisClient::keySlot(key)));
        // The keys expire after a minute, so a test that stops half way does not leave them behind
        // for good.
        auto st = client_->set(key, "v" + std::to_string(i), 60s);
        ASSERT_TRUE(st.ok()) << st.error().message;
    }
    EXPECT_EQ(owners.size(), 3u);  // the keys cover every node
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(client_->get("spread:" + std::to_string(i)).value().value_or(""), "v" + std::to_string(i));
    EXPECT_GT(client_->ttl("spread:7").value(), 50);
    // Each node holds its share: seen without the cluster client.
    for (auto& n : cluster_->nodes) EXPECT_GT(single(n->addr())->command({"DBSIZE"}).value().integer, 0);

    std::vector<std::vector<std::string>> cmds;
    for (int i = 0; i < 60; ++i) cmds.push_back({"GET", "spread:" + std::to_string(i)});
    cmds.push_back({"GET", "spread:none"});
    auto replies = client_->pipeline(cmds);
    ASSERT_TRUE(replies.ok()) << replies.error().message;
    // The 60 keys and the missing one make 61 replies. They come from several nodes and have to be
    // put back in the order of the commands.
    ASSERT_EQ(replies->size(), 61u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ((*replies)[size_t(i)].str, "v" + std::to_string(i));
    EXPECT_TRUE(replies->back().isNil());

    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i) keys.push_back("spread:" + std::to_string(i));
    keys.push_back("spread:none");
    // Redis refuses a DEL whose keys lie in different slots, so the client has to split the list
    // and add up the counts. The missing key adds nothing, which leaves 60.
    EXPECT_EQ(client_->del(keys).value(), 60);
    EXPECT_FALSE(client_->exists("spread:3").value());
    // No node ever redirected the client, so its slot calculation and its map agree with the
    // servers.
    EXPECT_EQ(client_->stats().moved, 0u);
}

TEST_F(RedisCluster, HashTagsRouteTogether) {
    EXPECT_EQ(RedisClient::keySlot("{plant42}.name"), RedisClient::keySlot("{plant42}.owner"));
    // Multi-key commands only work when all keys share a slot.
    auto mset = client_->command({"MSET", "{plant42}.name", "fern", "{plant42}.owner", "ann"});
    // MSET reaches a single node, chosen by the slot of the tag that both keys share.
    ASSERT_TRUE(mset.ok()) << mset.error().message;
    auto mget = client_->command({"MGET", "{plant42}.name", "{plant42}.owner"});
    ASSERT_TRUE(mget.ok()) << mget.error().message;
    ASSERT_EQ(mget->elements.size(), 2u);
    EXPECT_EQ(mget->elements[0].str, "fern");
    EXPECT_EQ(mget->elements[1].str, "ann");
    // The tag's text alone has the same slot as the tagged keys, so this is the node that must
    // hold both.
    auto server = cluster_->ownerPort(RedisClient::keySlot("plant42"));
    auto direct = single(cluster_->byPort(server).addr());
    EXPECT_EQ(direct->get("{plant42}.owner").value().value_or(""), "ann");
    // Without a shared tag Redis refuses.
    auto cross = client_->command({"MGET", "a-key", "b-key-elsewhere"});
    // The refusal is expected only if the two keys really hash to different slots.
    if (RedisClient::keySlot("a-key") != RedisClient::keySlot("b-key-elsewhere")) {
        ASSERT_FALSE(cross.ok());
        EXPECT_NE(cross.error().message.find("CROSSSLOT"), std::string::npos);
    }
    EXPECT_EQ(client_->del({"{plant42}.name", "{plant42}.owner"}).value(), 2);
}

// One slot is moved by hand from its owner to another node, and the client is watched in between.
// During the move it must follow ASK one request at a time; after it, MOVED must make it renew its
// map.
TEST_F(RedisCluster, FollowsAskDuringMigrationAndMovedAfterIt) {
    const std::string tag = "{mig}";
    const int slot = RedisClient::keySlot(tag);
    ASSERT_TRUE(client_->set(tag + "old", "before").ok());  // loads the slot map
    // The first command had to load the map, which counts as one reload. Later checks are relative
    // to this number.
    auto reloads = client_->stats().slotReloads;
    EXPECT_EQ(reloads, 1u);

    RedisProcess& source = cluster_->byPort(cluster_->ownerPort(slot));
    RedisProcess* targetPtr = nullptr;
    // Any node other than the owner will do as the target.
    for (auto& n : cluster_->nodes)
        if (n.get() != &source) { targetPtr = n.get(); break; }
    RedisProcess& target = *targetPtr;
    auto src = single(source.addr());
    auto dst = single(target.addr());
    const std::string srcId = Cluster::id(source), dstId = Cluster::id(target);

    // The target is prepared first. Once the source is marked as migrating it starts sending
    // clients over, and the target must by then be ready to take them.
    ASSERT_TRUE(dst->command({"CLUSTER", "SETSLOT", std::to_string(slot), "IMPORTING", srcId}).ok());
    ASSERT_TRUE(src->command({"CLUSTER", "SETSLOT", std::to_string(slot), "MIGRATING", dstId}).ok());

    // A key the source no longer has is answered with ASK: the write lands on the target.
    auto st = client_->set(tag + "new", "during");
    ASSERT_TRUE(st.ok()) << st.error().message;
    // The target serves the slot only to a connection that sends ASKING first, so the write
    // succeeding shows that the client did so.
    EXPECT_GE(client_->stats().ask, 1u);
    EXPECT_EQ(client_->get(tag + "new").value().value_or(""), "during");
    EXPECT_EQ(client_->get(tag + "old").value().value_or(""), "before");  // still on the source
    EXPECT_EQ(client_->stats().slotReloads, reloads);  // ASK leaves the map alone
    EXPECT_EQ(client_->stats().moved, 0u);

    // Finish the move: remaining keys over, then every node learns the new owner.
    auto keys = src->command({"CLUSTER", "GETKEYSINSLOT", std::to_string(slot), "100"});
    ASSERT_TRUE(keys.ok());
    // Only the old key is still on the source; the new one was written to the target during the
    // move.
    for (const auto& k : keys->elements) {
        // The arguments are host, port, key, database 0 and a limit of 5000 milliseconds. The key
        // leaves the source once the target has it.
        auto m = src->command({"MIGRATE", "127.0.0.1", std::to_string(target.port()), k.str, "0", "5000"});
        ASSERT_TRUE(m.ok()) << m.error().message;
    }
    // Were the source told first, it would send clients to a node that does not yet regard itself
    // as the owner. Telling every node directly also avoids waiting for the news to spread.
    std::vector<RedisProcess*> order = {&target, &source};  // the new owner first
    for (auto& n : cluster_->nodes)
        if (n.get() != &target && n.get() != &source) order.push_back(n.get());
    for (auto* n : order) {
        auto s = single(n->addr())->command({"CLUSTER", "SETSLOT", std::to_string(slot), "NODE", dstId});
        ASSERT_TRUE(s.ok()) << s.error().message;
    }

    // The client's map still names the source: MOVED sends it to the target and reloads.
    auto old = client_->get(tag + "old");
    ASSERT_TRUE(old.ok()) << old.error().message;
    EXPECT_EQ(old.value().value_or(""), "before");
    // One redirect is enough: the old owner answers MOVED, the client repeats the request at the
    // target and loads the map again.
    EXPECT_EQ(client_->stats().moved, 1u);
    EXPECT_EQ(client_->stats().slotReloads, reloads + 1);
    // Both keys are now on the target, one brought by MIGRATE and one written there through ASK.
    EXPECT_EQ(dst->command({"CLUSTER", "COUNTKEYSINSLOT", std::to_string(slot)}).value().integer, 2);
    // Now routed straight to the new owner.
    EXPECT_EQ(client_->get(tag + "new").value().value_or(""), "during");
    // The count has not risen, so this request went to the right node at the first attempt.
    EXPECT_EQ(client_->stats().moved, 1u);

    // A second client starting with a map loaded before the move would be stale; a fresh one
    // is not: it goes straight to the target.
    auto fresh = RedisClient::connectCluster({cluster_->addrs()[0]}, "").value();
    EXPECT_EQ(fresh->get(tag + "old").value().value_or(""), "before");
    EXPECT_EQ(fresh->stats().moved, 0u);
    // The keys are removed, but the slot stays with its new owner for the tests that follow.
    EXPECT_EQ(client_->del({tag + "old", tag + "new"}).value(), 2);
}

TEST_F(RedisCluster, UnreachableSeedsFailFastAndOneLiveSeedIsEnough) {
    // Held for the whole test, so nothing else can begin to listen on the dead port.
    const test::HeldPort nobody;
    const int deadPort = nobody.port();
    auto dead = RedisClient::connectCluster({"127.0.0.1:" + std::to_string(deadPort)}, "").value();
    Result<std::string> r = std::string();
    auto took = timed([&] { r = dead->ping(); });
    ASSERT_FALSE(r.ok());
    // A cluster client has to learn the slots before it can send anything, so the error is about
    // the slot map and not about the ping.
    EXPECT_NE(r.error().message.find("slot map"), std::string::npos) << r.error().message;
    EXPECT_LT(took, 1000ms);

    // The dead seed comes first and must be passed over. The live one is needed only for the map,
    // which also leads to nodes that were not listed as seeds.
    auto mixed = RedisClient::connectCluster(
        {"127.0.0.1:" + std::to_string(deadPort), cluster_->addrs()[2]}, "").value();
    ASSERT_TRUE(mixed->set("seed:x", "1").ok());
    EXPECT_EQ(mixed->get("seed:x").value().value_or(""), "1");
    EXPECT_EQ(mixed->del({"seed:x"}).value(), 1);
}

TEST_F(RedisCluster, InitRedisConnectsToTheCluster) {
    auto logger = std::make_shared<CaptureLogger>();
    // This fixture has no logger of its own, so the test installs one and takes it out again
    // itself.
    log::install(logger);
    config::Redis cfg;
    cfg.name = "cluster";
    cfg.cluster = true;
    cfg.clusterAddrs = cluster_->addrs();
    cfg.db = 5;  // ignored: a cluster has only db 0
    cfg.addr = "127.0.0.1:1";  // ignored in cluster mode
    auto client = app::InitRedis(cfg);
    // Done before the first ASSERT, since a failing one returns at once and would leave the
    // recording logger installed.
    log::install(nullptr);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->isCluster());
    auto entries = logger->entries();
    // A cluster connect is reported in the same way as a single server: one entry with the name
    // and the pong.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Redis connect ping response:");
    EXPECT_EQ(entries[0].fields["name"], "cluster");
    EXPECT_EQ(entries[0].fields["pong"], "PONG");
}
