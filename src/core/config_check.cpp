/*
 * Judges a decoded configuration by rules that types and ranges cannot express, and gathers each
 * refusal as a problem under its dotted key. checkSettings creates one Checker and passes it by
 * reference through the section checks, which append to its list and carry on after a fault. Which
 * database, Redis and storage rules apply depends on the backend the settings select. The
 * configuration itself is only read.
 */
#include "core/config_check.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>

#include "core/duration.hpp"
#include "core/timer/schedule.hpp"

namespace brivanta::config {

namespace {

bool oneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// from_chars takes no leading space or plus sign and stops at the first character it cannot use,
// so comparing end with the end of the text refuses "80x". Empty text fails with an error code,
// and "70000" parses as an int but fails the upper bound.
bool portNumber(std::string_view text, int minimum) {
    int port = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port >= minimum && port <= 65535;
}

// host:port, the host a name, an IPv4 address or a bracketed IPv6 address.
bool hostAndPort(const std::string& addr, int minimumPort) {
    // The last colon starts the port, so "[::1]:6379" splits into "[::1]" and "6379". A colon in
    // first place means an empty host and is refused, which also keeps host.front() below valid.
    const auto colon = addr.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string_view host(addr.data(), colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
    } else if (host.find_first_of(":/ []") != std::string_view::npos) {
        // An unbracketed IPv6 address such as "::1:6379" ends here, because its host part "::1"
        // still holds colons.
        return false;
    }
    return portNumber(std::string_view(addr).substr(colon + 1), minimumPort);
}

struct Checker {
    Problems problems;

    void fail(std::string key, std::string message) { problems.push_back({std::move(key), std::move(message)}); }

    void required(const std::string& key, const std::string& value, const std::string& why) {
        if (value.empty()) fail(key, "must be set " + why);
    }

    // Matches exactly, including case. An empty entry in the allowed list lets the setting stay
    // blank and is spelled "empty" in the message.
    void choice(const std::string& key, const std::string& value, std::initializer_list<std::string_view> allowed) {
        if (oneOf(value, allowed)) return;
        std::string names;
        for (auto a : allowed) names += (names.empty() ? "" : ", ") + (a.empty() ? std::string("empty") : std::string(a));
        fail(key, "must be one of " + names + ", not " + quoted(value));
    }

    void address(const std::string& key, const std::string& value, int minimumPort = 1) {
        if (!hostAndPort(value, minimumPort)) fail(key, quoted(value) + " is not an address of the form host:port");
    }

    // An empty duration keeps its built-in meaning; a written one must parse.
    void duration(const std::string& key, const std::string& value, bool positive) {
        if (value.empty()) return;
        // With positive set, a duration of zero is refused; without it, zero passes and only
        // negative durations are refused.
        auto d = timer::ParseDuration(value);
        if (!d) fail(key, quoted(value) + " is not a duration (such as 30s, 90m or 7d)");
        else if (positive ? d->count() <= 0 : d->count() < 0)
            fail(key, quoted(value) + " must be " + (positive ? "more than 0" : "0 or more"));
    }

    void url(const std::string& key, const std::string& value) {
        for (std::string_view scheme : {"http://", "https://"})
            if (value.rfind(scheme, 0) == 0 && value.size() > scheme.size() && value[scheme.size()] != '/') return;
        fail(key, quoted(value) + " is not an http:// or https:// address");
    }
};

// The message gives the key's length and not its text, since problems end up on standard output
// and in the log.
void checkJwt(Checker& c, const Jwt& jwt) {
    if (jwt.signingKey.size() < kMinSigningKeyBytes)
        c.fail("jwt.signing-key", "must be at least " + std::to_string(kMinSigningKeyBytes) + " bytes, not " +
                                      std::to_string(jwt.signingKey.size()) + " (openssl rand -hex 32 makes one)");
    c.duration("jwt.expires-time", jwt.expiresTime, true);
    c.duration("jwt.buffer-time", jwt.bufferTime, false);
}

void checkSystem(Checker& c, const System& s) {
    // Empty has always meant MySQL.
    c.choice("system.db-type", s.dbType, {"sqlite", "pgsql", "mysql", ""});
    c.choice("system.oss-type", s.ossType, {"minio", "tencent-cos", "local", ""});
    c.duration("system.unused-file-grace", s.unusedFileGrace, false);
    // Port 0 is accepted here, unlike in the Redis and MinIO addresses, which use the default
    // minimum of 1.
    if (!s.adminAddr.empty()) c.address("system.admin-addr", s.adminAddr, 0);
}

// Only the section that system.db-type names is read, and only when it names a database.
void checkDatabase(Checker& c, const Config& cfg) {
    const std::string type = cfg.system.dbType.empty() ? "mysql" : cfg.system.dbType;
    const GeneralDB& s = type == "sqlite" ? cfg.sqlite : type == "pgsql" ? cfg.pgsql : cfg.mysql;
    if (s.dbName.empty()) return;  // no database at all, by choice
    const std::string why = "for db-type " + type;
    c.duration(type + ".pool-wait", s.poolWait, false);
    // A sqlite section needs no host, user or port, so the server settings below are skipped; the
    // pool-wait check above covers it too.
    if (type == "sqlite") return;
    c.required(type + ".host", s.host, why);
    c.required(type + ".user", s.user, why);
    if (!portNumber(s.port, 1)) c.fail(type + ".port", quoted(s.port) + " is not a port from 1 to 65535");
}

// In cluster mode redis.addr is not looked at. Outside it, an empty address is allowed unless the
// captcha store is "redis".
void checkRedis(Checker& c, const Config& cfg) {
    const Redis& r = cfg.redis;
    if (r.cluster) {
        if (r.clusterAddrs.empty()) c.fail("redis.clusterAddrs", "must list the cluster's nodes when redis.cluster is true");
        for (size_t i = 0; i < r.clusterAddrs.size(); ++i)
            c.address("redis.clusterAddrs[" + std::to_string(i) + "]", r.clusterAddrs[i]);
    } else if (!r.addr.empty()) {
        c.address("redis.addr", r.addr);
    }
    c.choice("captcha.store", cfg.captcha.store, {"memory", "redis"});
    if (cfg.captcha.store == "redis" && !r.cluster && r.addr.empty())
        c.fail("captcha.store", "\"redis\" needs redis.addr or a cluster");
}

void checkStorage(Checker& c, const Config& cfg) {
    if (cfg.system.ossType == "minio") {
        const std::string why = "for oss-type minio";
        const Minio& m = cfg.minio;
        // An empty endpoint gets only the "must be set" message; passing it to address as well
        // would report the same key twice.
        if (m.endpoint.empty()) c.required("minio.endpoint", m.endpoint, why);
        else c.address("minio.endpoint", m.endpoint);
        c.required("minio.access-key-id", m.accessKeyId, why);
        c.required("minio.access-key-secret", m.accessKeySecret, why);
        c.required("minio.bucket-name", m.bucketName, why);
    } else if (cfg.system.ossType == "tencent-cos") {
        const std::string why = "for oss-type tencent-cos";
        const TencentCos& t = cfg.tencentCos;
        c.required("tencent-cos.bucket", t.bucket, why);
        c.required("tencent-cos.region", t.region, why);
        c.required("tencent-cos.secret-id", t.secretId, why);
        c.required("tencent-cos.secret-key", t.secretKey, why);
    }
}

void checkOutside(Checker& c, const Config& cfg) {
    const MiniProgram& mp = cfg.miniProgram;
    c.choice("mini-program.reminder-state", mp.reminderState, {"formal", "trial", "developer"});
    if (auto schedule = timer::ParseSchedule(mp.reminderCron, true); !schedule)
        c.fail("mini-program.reminder-cron", quoted(mp.reminderCron) + ": " + schedule.error().message);
    const ServiceHosts& h = cfg.serviceHosts;
    c.url("service-hosts.wechat", h.wechat);
    c.url("service-hosts.baidu", h.baidu);
    c.url("service-hosts.amap", h.amap);
    c.required("service-hosts.cos-domain", h.cosDomain, "(the domain of the COS bucket endpoints)");
}

}  // namespace

// Each check runs whatever the earlier ones found, so problems are listed in the order of these
// calls, and an empty list means the settings passed.
Problems checkSettings(const Config& config) {
    Checker c;
    checkJwt(c, config.jwt);
    checkSystem(c, config.system);
    checkDatabase(c, config);
    checkRedis(c, config);
    checkStorage(c, config);
    c.choice("logger.level", config.logger.level, {"debug", "info", "warn", "error", "dpanic", "panic", "fatal", ""});
    checkOutside(c, config);
    return c.problems;
}

}  // namespace brivanta::config
