#pragma once
// A thread-safe Redis client on hiredis: one server or a cluster, each node behind a small
// pool of blocking connections that heal by themselves after a server restart.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brivanta::clients {

// One reply as Redis sent it.
struct Reply {
    enum class Type { Nil, Status, Error, Integer, String, Array };
    Type type = Type::Nil;
    std::string str;        // Status, Error, String
    long long integer = 0;  // Integer
    std::vector<Reply> elements;  // Array

    bool isNil() const { return type == Type::Nil; }
    bool isError() const { return type == Type::Error; }
    bool isString() const { return type == Type::String; }
    bool isInteger() const { return type == Type::Integer; }
    bool isStatus() const { return type == Type::Status; }
    bool isArray() const { return type == Type::Array; }
};

struct RedisOptions {
    std::chrono::milliseconds connectTimeout{2000};
    std::chrono::milliseconds ioTimeout{3000};  // read and write
    std::size_t poolSize = 8;                   // connections per node, opened on demand
    int maxRedirects = 5;                       // MOVED/ASK/TRYAGAIN hops per command (cluster)
};

class RedisClient {
public:
    // Counters for operators and tests.
    struct Stats {
        uint64_t connects = 0;    // connections opened (first ones included)
        uint64_t retries = 0;     // commands re-sent on a fresh connection after an I/O failure
        uint64_t moved = 0;       // MOVED redirections followed
        uint64_t ask = 0;         // ASK redirections followed
        uint64_t slotReloads = 0; // cluster slot maps loaded
        uint64_t errors = 0;      // commands and batches that failed or drew an error reply
    };

    // Nothing is dialled here: a server that is down now may be up at the first command.
    // Errors only for unusable arguments (address form, negative db).
    static Result<std::shared_ptr<RedisClient>> connectSingle(const std::string& addr,
                                                              const std::string& password,
                                                              int64_t db,
                                                              const RedisOptions& options = {});
    // Seeds are "host:port" texts; the slot map is loaded from any of them on first use.
    static Result<std::shared_ptr<RedisClient>> connectCluster(const std::vector<std::string>& addrs,
                                                               const std::string& password,
                                                               const RedisOptions& options = {});
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    bool isCluster() const;

    // The server's answer, "PONG". In a cluster: the answer of one reachable node.
    Result<std::string> ping();
    // nullopt when the key does not exist.
    Result<std::optional<std::string>> get(const std::string& key);
    // ttl 0 (or below): no expiry.
    Status set(const std::string& key, const std::string& value,
               std::chrono::seconds ttl = std::chrono::seconds{0});
    // Number of keys removed. In a cluster the keys may live on different nodes.
    Result<long long> del(const std::vector<std::string>& keys);
    Result<bool> exists(const std::string& key);
    // Seconds left; -1 when the key has no expiry, -2 when it does not exist.
    Result<long long> ttl(const std::string& key);

    // Any command. An error reply from Redis comes back as an Error carrying its text; only
    // errors nested inside an array reply stay Reply values. In a cluster the command goes to
    // the node of its first key (keyless commands to any node).
    Result<Reply> command(const std::vector<std::string>& argv);
    // Several commands, replies in the same order. Per-command error replies stay Reply
    // values; the Error result means the batch could not be carried out. One server: one
    // round trip. Cluster: one round trip per node involved.
    Result<std::vector<Reply>> pipeline(const std::vector<std::vector<std::string>>& commands);

    Stats stats() const;

    // The cluster slot of a key: CRC16 (XMODEM) of the key, or of its non-empty {tag}, mod 16384.
    static int keySlot(std::string_view key);

private:
    struct Impl;
    explicit RedisClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::clients
