// The load of the crash audit: clients that each own a share of the users (so that one user's
// likes and stars follow each other in the ledger as they reached the server) and send a mix
// of writes until the server is killed.
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "bench/crash/crash_tool.hpp"
#include "bench/support/bench_tool.hpp"
#include "clients/http_client.hpp"
#include "core/json.hpp"

namespace brivanta::crash {

namespace {

enum class Outcome { Ok, Refused, Unknown };
// These words go into the ledger and the audit compares them as text, so changing one here means
// changing it there too.
const char* outcomeName(Outcome o) { return o == Outcome::Ok ? "ok" : o == Outcome::Refused ? "refused" : "unknown"; }

struct User {
    std::string id, token;
    std::vector<std::string> openTasks;  // not yet tried, soonest due first
};

struct World {
    std::string url, adminToken;
    std::vector<User> users;
    std::vector<std::string> items, posts;
};

// The record of outcomes that all clients of a cycle share. It opens the file for appending, so
// the lines of earlier cycles stay and the audit sees the whole run.
class Ledger {
public:
    explicit Ledger(const std::string& path) : out_(path, std::ios::app) {}
    // Builds the line before taking the lock, then writes and flushes it as one step, so lines of
    // different clients never mix. A client calls this after each outcome and before its next
    // request, which keeps its own lines in the order of its requests.
    void write(const std::string& op, Outcome outcome, const std::vector<std::string>& fields) {
        std::string line = op + '\t' + outcomeName(outcome);
        for (const auto& f : fields) line += '\t' + f;
        std::lock_guard lock(mutex_);
        out_ << line << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

// Rebuilds the clients' view of the world from the seeder's files and the ledger of earlier
// cycles. Tasks keep the order of tasks.tsv, which lists a user's tasks by due date.
World load(const std::string& url, const std::string& outDir) {
    World w;
    w.url = url;
    std::ifstream(outDir + "/admin.token") >> w.adminToken;
    // Holds each task that has a completion line, whatever its outcome. Offering a refused or
    // unanswered task again would leave the audit unable to tell which request closed it.
    std::set<std::string> tried;
    std::ifstream ledger(outDir + "/ledger.tsv");
    for (const auto& row : bench::readTsv(outDir + "/ledger.tsv"))
        if (row.size() >= 3 && row[0] == "complete") tried.insert(row[2]);
    std::map<std::string, size_t> index;
    for (const auto& row : bench::readTsv(outDir + "/users.tsv")) {
        // Taken before the push, so the size is the position that the user is about to get.
        index[row[0]] = w.users.size();
        w.users.push_back({row[0], row[1], {}});
    }
    for (const auto& row : bench::readTsv(outDir + "/tasks.tsv"))
        if (!tried.count(row[0])) w.users[index[row[1]]].openTasks.push_back(row[0]);
    for (const auto& row : bench::readTsv(outDir + "/items.tsv")) w.items.push_back(row[0]);
    for (const auto& row : bench::readTsv(outDir + "/posts.tsv")) w.posts.push_back(row[0]);
    return w;
}

// One simulated client, built and run on its own thread. Its random generator, connections and
// users belong to it alone; only the ledger is shared for writing, and that has its own lock.
class Client {
public:
    Client(const World& world, Ledger& ledger, int cycle, int number, std::vector<const User*> users)
        : world_(world), ledger_(ledger), cycle_(cycle), number_(number), users_(std::move(users)),
          random_(std::random_device{}()) {}

    // Sends until the deadline or the first request without an answer.
    int64_t run(std::chrono::steady_clock::time_point deadline) {
        // Counts rounds rather than HTTP requests: a cancel round can send a listing and then an
        // update.
        int64_t sent = 0;
        // Both conditions are tested between operations only, so a request under way at the
        // deadline is still finished and its outcome logged.
        while (std::chrono::steady_clock::now() < deadline && !gone_) {
            // The cast is valid because drive() holds the world as a non-const object. No lock is
            // needed, since each user is handed to exactly one client.
            User& user = const_cast<User&>(*users_[pick(users_.size())]);
            // Shares out of 100: 25 redeem, 10 cancel, 25 complete, 15 like, 15 star and 10
            // upload. A roll of 34 cancels and a roll of 35 completes.
            const int roll = int(pick(100));
            if (roll < 25) redeem(user);
            else if (roll < 35) cancel(user);
            else if (roll < 60) complete(user);
            else if (roll < 75) mark("like", "/post/like", user);
            else if (roll < 90) mark("star", "/post/star", user);
            else upload(user);
            ++sent;
        }
        return sent;
    }

private:
    // The range includes both ends, hence n - 1. n must be at least 1, as 0 - 1 would wrap to the
    // largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    // The outcome of one request, and its answer's data on success.
    std::pair<Outcome, Json> send(httpclient::Request request, const std::string& token) {
        request.url = world_.url + request.url;
        request.headers.emplace_back("Authorization", "Bearer " + token);
        request.timeout = std::chrono::seconds(60);
        auto r = http_.send(request);
        // A timeout counts like a lost connection: the server may have done the work, so the
        // outcome is unknown and the client stops after this operation.
        if (!r) {
            gone_ = true;
            return {Outcome::Unknown, nullptr};
        }
        // With exceptions turned off, a body that is not JSON gives a value that is no object, and
        // the request then counts as refused.
        Json body = Json::parse(r->body, nullptr, false);
        // Success needs both the HTTP status and the code in the body to be 200, because a failure
        // can also arrive with status 200.
        if (r->status == 200 && body.is_object() && body.value("code", 0) == 200)
            return {Outcome::Ok, body.contains("data") ? body["data"] : Json()};
        return {Outcome::Refused, nullptr};
    }
    static httpclient::Request postJson(std::string path, const Json& body) {
        httpclient::Request r;
        r.method = "POST";
        r.url = std::move(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body.dump();
        return r;
    }

    void redeem(const User& user) {
        const std::string& item = world_.items[pick(world_.items.size())];
        auto [outcome, data] = send(postJson("/exchange/redeem", {{"itemId", item}, {"quantity", 1},
                                                                  {"recipientName", "张三"}, {"phone", "13800000000"},
                                                                  {"address", "上海市"}}),
                                    user.token);
        ledger_.write("redeem", outcome, {user.id, item});
    }

    // Lists the user's orders with the user's own token, then updates one of them with the admin
    // token. The audit expects an answered update to be stored as kOrderCancelled.
    void cancel(const User& user) {
        httpclient::Request list;
        list.url = "/exchange/orders?current=1&pageSize=20";
        auto [listed, page] = send(list, user.token);
        // A failed listing writes no ledger line, as no change was asked for. If it got no answer,
        // send() has already told the client to stop.
        if (listed != Outcome::Ok) return;
        std::vector<std::string> placed;
        for (const auto& o : page.value("list", Json::array()))
            if (o.value("status", 0) == 1) placed.push_back(o.value("id", ""));
        // Without an order to cancel, the round redeems instead, so it still sends a write.
        if (placed.empty()) return redeem(user);
        const std::string order = placed[pick(placed.size())];
        auto [outcome, data] = send(postJson("/exchange/order/update", {{"id", order}, {"status", 5}}),
                                    world_.adminToken);
        ledger_.write("cancel", outcome, {order});
    }

    void complete(User& user) {
        if (user.openTasks.empty()) return redeem(user);
        const std::string task = user.openTasks.front();
        // Removed before the request is sent, so the task is not tried again in this cycle,
        // whatever the outcome. Later cycles skip it because of its ledger line.
        user.openTasks.erase(user.openTasks.begin());
        auto [outcome, data] = send(postJson("/plant/completeTask", {{"taskId", task}, {"remark", "crash"}}),
                                    user.token);
        ledger_.write("complete", outcome, {task, user.id});
    }

    void mark(const char* op, const char* path, const User& user) {
        const std::string& post = world_.posts[pick(world_.posts.size())];
        // Six in ten requests send type 1, which the audit reads as marked; the others send type
        // 2, which it reads as unmarked. Pairs therefore change back and forth.
        const std::string type = pick(10) < 6 ? "1" : "2";
        httpclient::Request r;
        r.url = std::string(path) + "?id=" + post + "&type=" + type;
        auto [outcome, data] = send(r, user.token);
        ledger_.write(op, outcome, {user.id, post, type});
    }

    void upload(const User& user) {
        // Every fifth upload of a cycle is of one shared content, which the clients race for.
        const std::string name = pick(5) == 0 ? "c" + std::to_string(cycle_) + "-shared.jpg"
                                              : "c" + std::to_string(cycle_) + "-t" + std::to_string(number_) + "-" +
                                                    std::to_string(uploads_++) + ".jpg";
        // The content follows from the name alone, so the audit can work out the expected digest
        // from the name in the ledger.
        const std::string content = uploadContent(name);
        const std::string boundary = "crash-audit-boundary";
        httpclient::Request r;
        r.method = "POST";
        r.url = "/oss/upload";
        r.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
        // The line break before the closing boundary belongs to the delimiter and not to the file.
        // Any extra byte inside the part would change the digest that the audit compares.
        r.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                 "\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
        auto [outcome, data] = send(r, user.token);
        // Keeps the last column filled when no id was answered, so that every upload line has the
        // same number of columns.
        std::string id = "-";
        if (outcome == Outcome::Ok && data.contains("file")) id = data["file"].value("id", "-");
        ledger_.write("upload", outcome, {name, id});
    }

    const World& world_;
    Ledger& ledger_;
    const int cycle_, number_;
    std::vector<const User*> users_;
    std::mt19937_64 random_;
    httpclient::Client http_{httpclient::Options{.totalTimeout = std::chrono::seconds(60), .maxConnsPerHost = 4}};
    // Set by send() at the first request without an answer and never cleared, which ends run().
    bool gone_ = false;
    // Counts the uploads with a name of their own. Together with cycle and client number it makes
    // the name unique: the first one of client 3 in cycle 2 is c2-t3-0.jpg.
    int uploads_ = 0;
};

}  // namespace

int drive(const std::string& url, const std::string& outDir, int cycle, int clients, double seconds) {
    // The clients keep references to this world and pointers into its user list, so the list must
    // not change until all threads are joined.
    World world = load(url, outDir);
    Ledger ledger(outDir + "/ledger.tsv");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                 std::chrono::duration<double>(seconds));
    std::atomic<int64_t> sent{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        std::vector<const User*> mine;
        // Deals the users out in strides, so no user has two clients. With 8 users and 3 clients,
        // client 1 gets users 1, 4 and 7.
        for (size_t u = size_t(c); u < world.users.size(); u += size_t(clients)) mine.push_back(&world.users[u]);
        // With more clients than users some shares are empty, and a client without users would
        // have nothing to pick from.
        if (mine.empty()) continue;
        // The number and the share are copied because both change or end with this loop pass. The
        // world, ledger, deadline and counter are used by reference and outlive the threads, which
        // are joined below.
        threads.emplace_back([&, c, mine] { sent += Client(world, ledger, cycle, c, mine).run(deadline); });
    }
    for (auto& t : threads) t.join();
    std::printf("drive: cycle %d sent %lld requests\n", cycle, static_cast<long long>(sent.load()));
    return 0;
}

}  // namespace brivanta::crash
