/*
 * Turns Redis commands into blocking hiredis calls, for one server or for a cluster. A public call
 * goes through the client's `Impl` to a `Node`, which lends a pooled connection for one batch and
 * takes it back when the `Lease` ends. In a cluster the key picks a slot and the slot map picks
 * the node; redirections and unreachable nodes correct that map as commands run. Connections are
 * dialled and the map is loaded on first need, so constructing a client touches no network. Nodes
 * hold references to the settings and counters in `Impl`, which must therefore stay at one address
 * and outlive them.
 */
#include "clients/redis_client.hpp"
#include "clients/redis_replies.hpp"

#include <hiredis/hiredis.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace brivanta::clients {
namespace {

// Works bit by bit from the top, starting at zero with polynomial 0x1021 and no reflection. The
// text "123456789" gives 0x31C3, a quick check after any change; a different result would send
// keys to the wrong slots.
uint16_t crc16Xmodem(std::string_view data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

timeval toTimeval(std::chrono::milliseconds ms) {
    // A zero timeval means "no limit" for socket timeouts, so zero and negative values become 1
    // ms. Otherwise 2500 ms splits into 2 s and 500000 us.
    if (ms.count() <= 0) ms = std::chrono::milliseconds{1};
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

// hiredis writes with write(2): a peer that has gone away raises SIGPIPE, which would end the
// process. Block it on this thread for the call and swallow one raised meanwhile.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already pending belongs to someone else and must survive this guard,
        // so the destructor swallows one only when none was pending here.
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        if (!pendingBefore_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{};
                // The zero timeout makes this a poll: it takes the pending signal without waiting,
                // and starts again only if another signal interrupts it.
                while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {}
            }
        }
        // Has to come last: restoring the mask while our SIGPIPE is still pending would deliver
        // it. The mask belongs to the thread, so a guard must end on the thread that made it.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_, old_;
    bool pendingBefore_ = false;
};

// An expired socket limit shows up in the context as an I/O error carrying the system's text for
// EAGAIN, so the text is compared. The text is built once and kept.
bool timedOut(const redisContext* c) {
    static const std::string eagain = std::strerror(EAGAIN);
    return c->err == REDIS_ERR_IO && eagain == c->errstr;
}

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because `toupper` is undefined for negative values,
    // which bytes above 127 are where char is signed.
    for (auto& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // `substr` clamps to the length of `s`, so a text shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// Which argument names the key that routes a command in a cluster; none for keyless ones.
std::optional<std::string_view> routingKey(const std::vector<std::string>& argv) {
    // Names are compared in upper case. The view returned below points into `argv`, which must
    // outlive it.
    static const std::vector<std::string_view> keyless = {
        "ACL",      "ASKING",     "AUTH",     "BGREWRITEAOF", "BGSAVE",  "CLIENT",  "CLUSTER",
        "COMMAND",  "CONFIG",     "DBSIZE",   "DEBUG",        "DISCARD", "ECHO",    "EXEC",
        "FLUSHALL", "FLUSHDB",    "FUNCTION", "HELLO",        "INFO",    "KEYS",    "LASTSAVE",
        "LATENCY",  "LOLWUT",     "MODULE",   "MONITOR",      "MULTI",   "PING",    "PUBLISH",
        "QUIT",     "RANDOMKEY",  "READONLY", "READWRITE",    "RESET",   "ROLE",    "SAVE",
        "SCAN",     "SCRIPT",     "SELECT",   "SHUTDOWN",     "SLOWLOG", "SWAPDB",  "TIME",
        "WAIT"};
    if (argv.empty()) return std::nullopt;
    std::string name = upper(argv[0]);
    if (std::find(keyless.begin(), keyless.end(), name) != keyless.end()) return std::nullopt;
    if (name == "EVAL" || name == "EVALSHA" || name == "EVAL_RO" || name == "EVALSHA_RO" ||
        name == "FCALL" || name == "FCALL_RO") {
        // The layout is name, script, key count, keys: {"EVAL", script, "1", "k"} routes by "k".
        // With a count of "0" what follows are plain arguments, so there is no key.
        if (argv.size() > 3 && argv[2] != "0") return argv[3];
        return std::nullopt;
    }
    // The subcommand comes first here, as in OBJECT ENCODING key, so the key is the third word.
    if (name == "OBJECT" || name == "MEMORY") {
        if (argv.size() > 2) return argv[2];
        return std::nullopt;
    }
    // Options of varying length precede the keys, so the word STREAMS is searched for: XREAD COUNT
    // 10 STREAMS s1 s2 0 0 routes by s1. The loop bound guarantees that a word follows it.
    if (name == "XREAD" || name == "XREADGROUP") {
        for (size_t i = 1; i + 1 < argv.size(); ++i)
            if (upper(argv[i]) == "STREAMS") return argv[i + 1];
        return std::nullopt;
    }
    // Every other command is taken to have its key right after the name. Only this first key
    // decides the node.
    if (argv.size() > 1) return argv[1];
    return std::nullopt;
}

struct Settings {
    std::string password;
    int64_t db = 0;
    RedisOptions options;
};

struct Counters {
    // Plain statistics: increments are relaxed because no other data is published through them.
    std::atomic<uint64_t> connects{0}, retries{0}, moved{0}, ask{0}, slotReloads{0}, errors{0};
};

// Declared ahead because a lease points to its node, while the lease's destructor needs the full
// class and is defined after it.
class Node;

// A pooled connection on loan; goes back to its node (or is closed when broken) at scope end.
class Lease {
public:
    Lease(Node* node, redisContext* ctx) : node_(node), ctx_(ctx) {}
    // The source is emptied so that exactly one destructor gives the connection back; a double
    // release would put the same context into the pool twice.
    Lease(Lease&& o) noexcept : node_(std::exchange(o.node_, nullptr)), ctx_(std::exchange(o.ctx_, nullptr)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    redisContext* ctx() const { return ctx_; }

private:
    Node* node_;
    redisContext* ctx_;
};

// One server: a bounded pool of connections opened on demand.
class Node {
public:
    Node(Endpoint ep, const Settings& settings, Counters& counters)
        : ep_(std::move(ep)), addr_(ep_.text()), settings_(settings), counters_(counters) {}
    // Frees only the idle connections, so all leases must have ended before the node goes.
    ~Node() {
        for (auto* c : idle_) redisFree(c);
    }

    const std::string& addr() const { return addr_; }
    const Endpoint& endpoint() const { return ep_; }

    // fresh: dial a new connection rather than reuse an idle one.
    Result<Lease> acquire(bool fresh) {
        std::unique_lock lk(mu_);
        // Fixed before the loop so that repeated wake-ups cannot stretch the wait. With the
        // default options it is 2000 + 3000 ms, 5 s for a place in the pool; dialling comes on
        // top.
        auto deadline = std::chrono::steady_clock::now() + settings_.options.connectTimeout +
                        settings_.options.ioTimeout;
        redisContext* spare = nullptr;
        for (;;) {
            if (!idle_.empty()) {
                // The most recently returned connection is reused first.
                redisContext* c = idle_.back();
                idle_.pop_back();
                if (!fresh) return Lease(this, c);
                spare = c;  // a suspect connection makes room for the new one
                // Gives up the place of the old connection, which is taken again below. With 8
                // open and one idle the count goes 8, 7, 8, so a full pool can still dial.
                --open_;
                break;
            }
            // A pool size of 0 is treated as 1, otherwise every caller would wait until the
            // deadline.
            if (open_ < std::max<size_t>(1, settings_.options.poolSize)) break;
            // A timeout is an error only if there is still neither an idle connection nor room;
            // when one appeared at the last moment the loop goes round and takes it.
            if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && idle_.empty() &&
                open_ >= std::max<size_t>(1, settings_.options.poolSize))
                return makeError("redis " + addr_ + ": connection pool timeout");
        }
        // The place is reserved before the lock is let go, so the slow dial blocks nobody and
        // other threads cannot overshoot the limit meanwhile.
        ++open_;
        lk.unlock();
        if (spare) redisFree(spare);
        auto c = dial();
        if (!c) {
            lk.lock();
            // The reserved place goes back and one waiter is woken, or failed dials would use up
            // the pool for good.
            --open_;
            lk.unlock();
            cv_.notify_one();
            return c.error();
        }
        return Lease(this, *c);
    }

    void release(redisContext* c) {
        std::unique_lock lk(mu_);
        // `err` alone decides: a context without an error is reused, so whoever returns one must
        // have read all its replies or have set `err`.
        if (c->err == 0) {
            idle_.push_back(c);
            c = nullptr;
        } else {
            --open_;
        }
        lk.unlock();
        cv_.notify_one();
        if (c) redisFree(c);
    }

    // After a broken connection the idle ones are likely broken too (server restart).
    void dropIdle() {
        std::vector<redisContext*> old;
        {
            // The list is emptied under the lock but closed outside it. Connections on loan are
            // not touched; their own leases settle them.
            std::lock_guard lk(mu_);
            old.swap(idle_);
            open_ -= old.size();
        }
        // Several places may have become free at once, so all waiters are woken.
        cv_.notify_all();
        for (auto* c : old) redisFree(c);
    }

    std::string describe(const redisContext* c) const {
        if (timedOut(c)) return "redis " + addr_ + ": i/o timeout";
        return "redis " + addr_ + ": " + (c->err ? std::string(c->errstr) : std::string("connection failed"));
    }

private:
    // A new connection with the time limits, keep-alive, AUTH and SELECT applied.
    Result<redisContext*> dial() {
        const auto& o = settings_.options;
        redisContext* c = redisConnectWithTimeout(ep_.host.c_str(), ep_.port, toTimeval(o.connectTimeout));
        if (!c) return makeError("redis " + addr_ + ": out of memory");
        if (c->err) {
            auto e = makeError(describe(c));
            redisFree(c);
            return e;
        }
        // Counted as soon as the connection stands, so one whose AUTH or SELECT is then refused is
        // included.
        counters_.connects.fetch_add(1, std::memory_order_relaxed);
        if (redisSetTimeout(c, toTimeval(o.ioTimeout)) != REDIS_OK || redisEnableKeepAlive(c) != REDIS_OK) {
            auto e = makeError(describe(c));
            redisFree(c);
            return e;
        }
        // Sends one setup command and waits for its answer. A null reply is a transport failure
        // described by the context, while an error reply passes on the server's own text. The
        // caller frees the connection in both cases.
        auto init = [&](std::vector<std::string> argv) -> Status {
            std::vector<const char*> ptrs;
            std::vector<size_t> lens;
            for (auto& a : argv) { ptrs.push_back(a.data()); lens.push_back(a.size()); }
            redisReply* r;
            {
                SigpipeGuard guard;
                r = static_cast<redisReply*>(redisCommandArgv(c, int(ptrs.size()), ptrs.data(), lens.data()));
            }
            if (!r) return makeError(describe(c));
            Status st;
            if (r->type == REDIS_REPLY_ERROR) st = makeError(std::string(r->str, r->len));
            freeReplyObject(r);
            return st;
        };
        // AUTH has to precede SELECT, since a server that demands a password refuses other
        // commands until then.
        if (!settings_.password.empty()) {
            if (auto st = init({"AUTH", settings_.password}); !st) {
                redisFree(c);
                return st.error();
            }
        }
        // A new connection starts in db 0, so SELECT is sent only for another one.
        if (settings_.db != 0) {
            if (auto st = init({"SELECT", std::to_string(settings_.db)}); !st) {
                redisFree(c);
                return st.error();
            }
        }
        return c;
    }

    Endpoint ep_;
    std::string addr_;
    // Refers to the client's settings, shared by all of its nodes.
    const Settings& settings_;
    Counters& counters_;
    std::mutex mu_;
    std::condition_variable cv_;
    // Guarded by `mu_`, as is `open_`; no network call is made while that lock is held.
    std::vector<redisContext*> idle_;
    size_t open_ = 0;  // idle plus on loan
};

Lease::~Lease() {
    if (node_ && ctx_) node_->release(ctx_);
}

// Sends commands on one connection and reads their replies; nullopt on an I/O failure.
std::optional<std::vector<Reply>> roundTrip(redisContext* c, const std::vector<const std::vector<std::string>*>& cmds) {
    std::vector<const char*> ptrs;
    std::vector<size_t> lens;
    for (const auto* argv : cmds) {
        // The vectors can be reused per command because hiredis has already formatted the previous
        // one into its output buffer.
        ptrs.clear();
        lens.clear();
        for (const auto& a : *argv) { ptrs.push_back(a.data()); lens.push_back(a.size()); }
        if (redisAppendCommandArgv(c, int(ptrs.size()), ptrs.data(), lens.data()) != REDIS_OK)
            return std::nullopt;
    }
    std::vector<Reply> out;
    out.reserve(cmds.size());
    for (size_t i = 0; i < cmds.size(); ++i) {
        void* raw = nullptr;
        // The first call flushes all buffered commands, which makes the batch one round trip;
        // replies then arrive in command order. On failure the replies read so far are discarded,
        // and the connection must not be reused because later ones may still be on their way.
        if (redisGetReply(c, &raw) != REDIS_OK || !raw) return std::nullopt;
        auto* r = static_cast<redisReply*>(raw);
        out.push_back(replyOf(r));
        freeReplyObject(r);
    }
    return out;
}

}  // namespace

// `reloadMu` is the outermost lock; `nodesMu` and `slotsMu` are never held together, nor during a
// network call. Settings and counters are declared before the nodes so that they are destroyed
// after them.
struct RedisClient::Impl {
    Settings settings;
    bool cluster = false;
    Counters counters;

    std::unique_ptr<Node> single;

    std::vector<Endpoint> seeds;
    std::mutex nodesMu;
    std::map<std::string, std::unique_ptr<Node>> nodes;  // by "host:port"; never removed
    std::shared_mutex slotsMu;
    // Null marks a slot without a known owner. The raw pointers stay valid outside the locks
    // because nodes live as long as this object.
    std::array<Node*, kSlots> slots{};
    bool slotsLoaded = false;
    // Goes up with each full load of the map, not with a single corrected slot.
    uint64_t slotsGeneration = 0;
    std::mutex reloadMu;

    // Sends the commands on a pooled connection. A broken connection is dropped with the idle ones and
    // the call is made once more on a new connection; a timeout is not repeated (the server
    // is there but slow, and a write may already have been applied).
    Result<std::vector<Reply>> onNodeBatch(Node& node, const std::vector<const std::vector<std::string>*>& cmds) {
        for (int attempt = 0;; ++attempt) {
            // The first attempt may get an idle connection that died unnoticed; the second insists
            // on a new one. Failing to get a connection at all ends the call at once.
            auto lease = node.acquire(attempt > 0);
            if (!lease) return lease.error();
            std::optional<std::vector<Reply>> out;
            {
                SigpipeGuard guard;
                out = roundTrip(lease->ctx(), cmds);
            }
            if (out) return std::move(*out);
            redisContext* c = lease->ctx();
            // A failure can leave `err` at zero. Setting it keeps `release` from putting a
            // half-read connection back into the pool, where the next command would receive a
            // stale reply.
            if (c->err == 0) { c->err = REDIS_ERR_OTHER; std::strcpy(c->errstr, "connection failed"); }
            // The text and the timeout check must be taken before the lease ends, since that frees
            // the context.
            auto error = makeError(node.describe(c));
            bool slow = timedOut(c);
            { auto drop = std::move(lease).value(); }  // closes the broken connection
            if (slow || attempt > 0) return error;
            node.dropIdle();
            // A batch counts once, whatever its length.
            counters.retries.fetch_add(1, std::memory_order_relaxed);
        }
    }

    Result<Reply> onNode(Node& node, const std::vector<std::string>& argv) {
        auto r = onNodeBatch(node, {&argv});
        if (!r) return r.error();
        return std::move(r->front());
    }

    // ---- cluster

    Node* nodeFor(const Endpoint& ep) {
        // Lookup and insertion share one lock, so that two threads asking for the same address get
        // the same node and its one pool.
        std::lock_guard lk(nodesMu);
        auto key = ep.text();
        auto it = nodes.find(key);
        if (it == nodes.end())
            it = nodes.emplace(key, std::make_unique<Node>(ep, settings, counters)).first;
        return it->second.get();
    }

    uint64_t generation() {
        std::shared_lock lk(slotsMu);
        return slotsGeneration;
    }

    Node* ownerOf(int slot) {
        std::shared_lock lk(slotsMu);
        return slots[size_t(slot)];
    }

    void setOwner(int slot, Node* node) {
        std::unique_lock lk(slotsMu);
        slots[size_t(slot)] = node;
    }

    // Some node for keyless commands: the owner of slot 0, else the first seed.
    Node* anyNode() {
        if (Node* n = ownerOf(0)) return n;
        // The list is never empty in a cluster client: `connectCluster` refuses that.
        return nodeFor(seeds.front());
    }

    // Loads the slot map with CLUSTER SLOTS from the known nodes, then the seeds. Callers pass
    // the generation they saw, so that a burst of redirections loads the map once.
    Status reloadSlots(uint64_t seen) {
        std::lock_guard rl(reloadMu);
        // Threads that waited for the lock find the work done. If three saw generation 7, the
        // first loads the map and makes it 8, and the other two return here without a query.
        if (generation() != seen) return {};
        std::vector<Node*> candidates;
        {
            std::lock_guard lk(nodesMu);
            for (auto& [_, n] : nodes) candidates.push_back(n.get());
        }
        for (const auto& s : seeds) {
            Node* n = nodeFor(s);
            if (std::find(candidates.begin(), candidates.end(), n) == candidates.end()) candidates.push_back(n);
        }
        std::string lastError = "no cluster address";
        const std::vector<std::string> query = {"CLUSTER", "SLOTS"};
        for (Node* n : candidates) {
            // Asks the node directly: going through `clusterCommand` could lead back here and
            // block on `reloadMu`, which this thread already holds.
            auto r = onNode(*n, query);
            if (!r) { lastError = r.error().message; continue; }
            if (!r->isArray()) {
                lastError = r->isError() ? r->str : "unexpected CLUSTER SLOTS reply";
                continue;
            }
            // Built aside and swapped in whole, so readers never see half a map, and slots that no
            // range covers become null.
            std::array<Node*, kSlots> fresh{};
            bool any = false;
            for (auto& range : slotRangesOf(*r)) {
                // A node that does not state its host is taken to live where the answer came from;
                // the port of the range is kept.
                if (range.owner.host.empty() || range.owner.host == "?") range.owner.host = n->endpoint().host;
                Node* owner = nodeFor(range.owner);
                for (int s = range.from; s <= range.to; ++s) fresh[size_t(s)] = owner;
                any = true;
            }
            // A node that knows no ranges must not wipe the map, so the next candidate is asked.
            if (!any) { lastError = "redis " + n->addr() + ": no slots assigned"; continue; }
            std::unique_lock lk(slotsMu);
            slots = fresh;
            slotsLoaded = true;
            ++slotsGeneration;
            counters.slotReloads.fetch_add(1, std::memory_order_relaxed);
            return {};
        }
        return makeError("redis cluster: cannot load the slot map: " + lastError);
    }

    Status ensureSlots() {
        uint64_t seen;
        {
            std::shared_lock lk(slotsMu);
            if (slotsLoaded) return {};
            // Read under the same lock as the flag: if another thread finishes a load in between,
            // the generation differs and `reloadSlots` returns at once.
            seen = slotsGeneration;
        }
        return reloadSlots(seen);
    }

    Node* route(const std::optional<std::string_view>& key) {
        if (!key) return anyNode();
        Node* n = ownerOf(keySlot(*key));
        return n ? n : anyNode();  // unserved slot: let a node answer
    }

    // One command in a cluster, following MOVED, ASK and TRYAGAIN, and looking for a new
    // owner when a node cannot be reached. Error replies come back as Reply values.
    Result<Reply> clusterCommand(const std::vector<std::string>& argv) {
        if (auto st = ensureSlots(); !st) return st.error();
        auto key = routingKey(argv);
        Node* target = route(key);
        bool asking = false;
        static const std::vector<std::string> askingCmd = {"ASKING"};
        // With the default limit of 5, hops run from 0 to 5, so a command goes to a node at most
        // six times, not counting the resend inside `onNodeBatch`.
        for (int hop = 0;; ++hop) {
            // Taken before sending: if another thread reloads the map during the call, the reload
            // below is skipped and its result used.
            uint64_t seen = generation();
            Result<Reply> r = makeError("");
            if (asking) {
                // ASKING holds only for the next command on the same connection, so both travel in
                // one batch; separate calls could get different connections. Only the last reply
                // matters.
                auto both = onNodeBatch(*target, {&askingCmd, &argv});
                if (both) r = std::move(both->back());
                else r = both.error();
                asking = false;
            } else {
                r = onNode(*target, argv);
            }
            if (!r) {
                // The owner may have changed after a failover. The command is repeated only if a
                // loaded map names a different node; otherwise the original error stands.
                if (hop >= settings.options.maxRedirects || !reloadSlots(seen)) return r;
                Node* next = route(key);
                if (next == target) return r;
                target = next;
                continue;
            }
            if (r->isError() && hop < settings.options.maxRedirects) {
                if (auto redirect = parseRedirect(r->str)) {
                    // A redirection without a host means the same host on another port.
                    if (redirect->to.host.empty()) redirect->to.host = target->endpoint().host;
                    Node* to = nodeFor(redirect->to);
                    // ASK concerns this one command while a slot is migrating, so the slot map is
                    // left as it is; MOVED is lasting and updates it.
                    if (redirect->ask) {
                        counters.ask.fetch_add(1, std::memory_order_relaxed);
                        asking = true;
                    } else {
                        counters.moved.fetch_add(1, std::memory_order_relaxed);
                        (void)reloadSlots(seen);
                        // Must follow the reload, which may have asked a node that still lists the
                        // old owner and would overwrite this entry.
                        setOwner(redirect->slot, to);  // what the owner itself said wins
                    }
                    target = to;
                    continue;
                }
                if (startsWith(r->str, "TRYAGAIN")) {
                    // The keys of the command are split between two nodes during a migration. The
                    // same node is asked again after a pause, at most 125 ms in total with the
                    // default limit.
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    continue;
                }
            }
            return r;
        }
    }

    Result<std::vector<Reply>> clusterPipeline(const std::vector<std::vector<std::string>>& commands) {
        if (auto st = ensureSlots(); !st) return st.error();
        // Groups commands by node and remembers their positions. If commands 0, 1, 2 belong to
        // nodes A, B, A, then A gets {0, 2} and its second reply lands in `results[2]`. Groups run
        // one after another, so order holds within a node's batch but not across nodes.
        std::vector<std::pair<Node*, std::vector<size_t>>> groups;
        for (size_t i = 0; i < commands.size(); ++i) {
            Node* n = route(routingKey(commands[i]));
            auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == n; });
            if (it == groups.end()) groups.push_back({n, {i}});
            else it->second.push_back(i);
        }
        std::vector<Reply> results(commands.size());
        for (auto& [node, indexes] : groups) {
            std::vector<const std::vector<std::string>*> batch;
            for (size_t i : indexes) batch.push_back(&commands[i]);
            auto replies = onNodeBatch(*node, batch);
            for (size_t k = 0; k < indexes.size(); ++k) {
                size_t i = indexes[k];
                bool again = !replies;
                if (replies) {
                    const Reply& rep = (*replies)[k];
                    // Other error replies are final and stay in the results as values.
                    again = rep.isError() && (parseRedirect(rep.str) || startsWith(rep.str, "TRYAGAIN"));
                    if (!again) results[i] = std::move((*replies)[k]);
                }
                if (again) {
                    // Redirected or unreachable: this command takes the one-by-one path.
                    auto one = clusterCommand(commands[i]);
                    // Ends the whole pipeline, although commands sent earlier may already have
                    // taken effect.
                    if (!one) return one.error();
                    results[i] = std::move(one).value();
                }
            }
        }
        return results;
    }

    Result<Reply> send(const std::vector<std::string>& argv) {
        return cluster ? clusterCommand(argv) : onNode(*single, argv);
    }
};

RedisClient::RedisClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the `unique_ptr` needs the complete `Impl`.
RedisClient::~RedisClient() = default;

Result<std::shared_ptr<RedisClient>> RedisClient::connectSingle(const std::string& addr,
                                                                const std::string& password,
                                                                int64_t db,
                                                                const RedisOptions& options) {
    auto ep = parseAddr(addr.empty() ? "127.0.0.1:6379" : addr);
    if (!ep) return ep.error();
    if (ep->host.empty()) ep->host = "127.0.0.1";
    if (db < 0) return makeError("invalid redis db " + std::to_string(db));
    auto impl = std::make_unique<Impl>();
    impl->settings = Settings{password, db, options};
    // The node keeps references into `*impl`; they remain valid when the pointer is moved, because
    // the object itself stays on the heap.
    impl->single = std::make_unique<Node>(std::move(ep).value(), impl->settings, impl->counters);
    // `make_shared` cannot reach the private constructor.
    return std::shared_ptr<RedisClient>(new RedisClient(std::move(impl)));
}

Result<std::shared_ptr<RedisClient>> RedisClient::connectCluster(const std::vector<std::string>& addrs,
                                                                 const std::string& password,
                                                                 const RedisOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->cluster = true;
    impl->settings = Settings{password, 0, options};  // a cluster has only db 0
    for (const auto& a : addrs) {
        if (a.empty()) return makeError("invalid redis address \"\"");
        auto ep = parseAddr(a);
        if (!ep) return ep.error();
        if (ep->host.empty()) ep->host = "127.0.0.1";
        impl->seeds.push_back(std::move(ep).value());
    }
    if (impl->seeds.empty()) return makeError("redis cluster: no addresses");
    return std::shared_ptr<RedisClient>(new RedisClient(std::move(impl)));
}

bool RedisClient::isCluster() const { return impl_->cluster; }

int RedisClient::keySlot(std::string_view key) {
    auto open = key.find('{');
    if (open != std::string_view::npos) {
        auto close = key.find('}', open + 1);
        // Only the text between the first '{' and the next '}' is hashed, so "{user1}.a" and
        // "{user1}.b" share a slot. For "{}x" the tag is empty and the whole key counts.
        if (close != std::string_view::npos && close > open + 1) key = key.substr(open + 1, close - open - 1);
    }
    // The mask equals a modulo because the number of slots is a power of two.
    return crc16Xmodem(key) & (kSlots - 1);
}

Result<Reply> RedisClient::command(const std::vector<std::string>& argv) {
    if (argv.empty()) return makeError("redis: empty command");
    auto r = impl_->send(argv);
    // Counts the final outcome once; hops and resends on the way are not errors here.
    if (!r || r->isError()) impl_->counters.errors.fetch_add(1, std::memory_order_relaxed);
    if (!r) return r.error();
    if (r->isError()) return makeError(r->str);
    return r;
}

Result<std::vector<Reply>> RedisClient::pipeline(const std::vector<std::vector<std::string>>& commands) {
    // Checked for all commands before anything is sent, so a bad batch has no partial effect.
    for (const auto& c : commands)
        if (c.empty()) return makeError("redis: empty command");
    if (commands.empty()) return std::vector<Reply>{};
    if (impl_->cluster) {
        auto replies = impl_->clusterPipeline(commands);
        // Only a batch that fails as a whole is counted, not error replies inside it.
        if (!replies) impl_->counters.errors.fetch_add(1, std::memory_order_relaxed);
        return replies;
    }
    std::vector<const std::vector<std::string>*> batch;
    for (const auto& c : commands) batch.push_back(&c);
    auto replies = impl_->onNodeBatch(*impl_->single, batch);
    if (!replies) impl_->counters.errors.fetch_add(1, std::memory_order_relaxed);
    return replies;
}

namespace {
Error unexpected(const Reply& r) {
    return makeError("redis: unexpected reply type " + std::to_string(int(r.type)));
}
}  // namespace

Result<std::string> RedisClient::ping() {
    auto r = command({"PING"});
    if (!r) return r.error();
    if (!r->isStatus() && !r->isString()) return unexpected(*r);
    return std::move(r->str);
}

Result<std::optional<std::string>> RedisClient::get(const std::string& key) {
    auto r = command({"GET", key});
    if (!r) return r.error();
    // Has to be tested before the type check, which would turn a missing key into an error.
    if (r->isNil()) return std::optional<std::string>{};
    if (!r->isString()) return unexpected(*r);
    return std::optional<std::string>(std::move(r->str));
}

Status RedisClient::set(const std::string& key, const std::string& value, std::chrono::seconds ttl) {
    std::vector<std::string> argv = {"SET", key, value};
    // Redis rejects an expiry that is not positive, so the option is left out then.
    if (ttl.count() > 0) {
        argv.push_back("EX");
        argv.push_back(std::to_string(ttl.count()));
    }
    auto r = command(argv);
    if (!r) return r.error();
    return {};
}

Result<long long> RedisClient::del(const std::vector<std::string>& keys) {
    // DEL without keys is an error in Redis; here it is zero removals and no call.
    if (keys.empty()) return 0LL;
    if (!impl_->cluster) {
        std::vector<std::string> argv = {"DEL"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        auto r = command(argv);
        if (!r) return r.error();
        if (!r->isInteger()) return unexpected(*r);
        return r->integer;
    }
    // Keys of different slots cannot share one DEL in a cluster.
    std::vector<std::vector<std::string>> cmds;
    for (const auto& k : keys) cmds.push_back({"DEL", k});
    auto replies = pipeline(cmds);
    if (!replies) return replies.error();
    long long removed = 0;
    for (const auto& r : *replies) {
        // Pipelined errors arrive as values and must be checked one by one. Other keys may already
        // be gone when this returns.
        if (r.isError()) return makeError(r.str);
        if (!r.isInteger()) return unexpected(r);
        removed += r.integer;
    }
    return removed;
}

Result<bool> RedisClient::exists(const std::string& key) {
    auto r = command({"EXISTS", key});
    if (!r) return r.error();
    if (!r->isInteger()) return unexpected(*r);
    return r->integer > 0;
}

Result<long long> RedisClient::ttl(const std::string& key) {
    auto r = command({"TTL", key});
    if (!r) return r.error();
    if (!r->isInteger()) return unexpected(*r);
    return r->integer;
}

RedisClient::Stats RedisClient::stats() const {
    const auto& c = impl_->counters;
    // Each counter is read on its own, so under load the figures need not belong to the same
    // instant.
    return Stats{c.connects.load(), c.retries.load(), c.moved.load(), c.ask.load(), c.slotReloads.load(), c.errors.load()};
}

}  // namespace brivanta::clients
