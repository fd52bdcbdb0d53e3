#pragma once
// The configuration model. Each section lists its keys once (fields()), which drives
// YAML decoding; keys are matched without regard to case.
#include <cstdint>
#include <string>
#include <vector>

namespace brivanta::config {

struct Jwt {
    std::string signingKey, expiresTime, bufferTime, issuer;
    template <class S, class V> static void fields(S& s, V& v) {
        v("signing-key", s.signingKey); v("expires-time", s.expiresTime);
        v("buffer-time", s.bufferTime); v("issuer", s.issuer);
    }
};

struct System {
    int64_t addr = 0;
    std::string dbType, routerPrefix;
    int64_t enableCaptcha = 0;
    std::string ossType;
    // Most rows one paged answer carries, whatever the request asks for.
    int64_t maxPageSize = 1000;
    // A page that starts beyond this many rows is answered empty without reading: skipping rows
    // costs time in their number, and no client pages that deep (0: 100,000).
    int64_t maxPageOffset = 100000;
    // Most comments (the newest) that each post carries in the post listings; the rest are
    // paged through on their own route.
    int64_t listedComments = 20;
    // On SIGTERM or SIGINT, how long requests in flight may take to finish.
    int64_t shutdownGraceSeconds = 10;
    // A file record that nothing uses survives this long (a duration text), so that an
    // upload shared by content is not removed before its uploader attaches it.
    std::string unusedFileGrace = "24h";
    // host:port of the listener for probes and metrics; empty: none.
    std::string adminAddr = "127.0.0.1:9464";
    template <class S, class V> static void fields(S& s, V& v) {
        v("addr", s.addr); v("db-type", s.dbType); v("router-prefix", s.routerPrefix);
        v("enable-captcha", s.enableCaptcha); v("oss-type", s.ossType);
        v("max-page-size", s.maxPageSize); v("max-page-offset", s.maxPageOffset);
        v("listed-comments", s.listedComments);
        v("shutdown-grace-seconds", s.shutdownGraceSeconds);
        v("unused-file-grace", s.unusedFileGrace); v("admin-addr", s.adminAddr);
    }
};

// Shared key set of the mysql, pgsql and sqlite sections.
struct GeneralDB {
    std::string prefix, port, config, dbName, user, password, host, engine, logMode;
    int64_t maxIdleConns = 0, maxOpenConns = 0;
    // How long a request waits for a free connection (a duration text) before it fails.
    std::string poolWait = "5s";
    bool singular = false, logStructured = false;
    template <class S, class V> static void fields(S& s, V& v) {
        v("prefix", s.prefix); v("port", s.port); v("config", s.config); v("db-name", s.dbName);
        v("user", s.user); v("password", s.password); v("host", s.host); v("engine", s.engine);
        v("log-mode", s.logMode); v("max-idle-conns", s.maxIdleConns);
        v("max-open-conns", s.maxOpenConns); v("singular", s.singular);
        v("log-structured", s.logStructured); v("pool-wait", s.poolWait);
    }
};

struct Redis {
    std::string name, addr, password;
    int64_t db = 0;
    bool cluster = false;
    std::vector<std::string> clusterAddrs;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name", s.name); v("addr", s.addr); v("password", s.password); v("db", s.db);
        v("cluster", s.cluster); v("clusterAddrs", s.clusterAddrs);
    }
};

struct Logger {
    std::string level, prefix, format, director, encodeLevel, stacktraceKey;
    bool showLine = false, logInConsole = false;
    int64_t retentionDay = 0;
    // One JSON line per answered request in director/YYYY-MM-DD/access.log; read at start.
    bool accessLog = false;
    template <class S, class V> static void fields(S& s, V& v) {
        v("level", s.level); v("prefix", s.prefix); v("format", s.format);
        v("director", s.director); v("encode-level", s.encodeLevel);
        v("stacktrace-key", s.stacktraceKey); v("show-line", s.showLine);
        v("log-in-console", s.logInConsole); v("retention-day", s.retentionDay);
        v("access-log", s.accessLog);
    }
};

struct Minio {
    std::string endpoint, accessKeyId, accessKeySecret, bucketName;
    bool useSsl = false;
    std::string basePath, bucketUrl;
    template <class S, class V> static void fields(S& s, V& v) {
        v("endpoint", s.endpoint); v("access-key-id", s.accessKeyId);
        v("access-key-secret", s.accessKeySecret); v("bucket-name", s.bucketName);
        v("use-ssl", s.useSsl); v("base-path", s.basePath); v("bucket-url", s.bucketUrl);
    }
};

struct TencentCos {
    std::string bucket, region, secretId, secretKey, baseUrl, pathPrefix;
    template <class S, class V> static void fields(S& s, V& v) {
        v("bucket", s.bucket); v("region", s.region); v("secret-id", s.secretId);
        v("secret-key", s.secretKey); v("base-url", s.baseUrl); v("path-prefix", s.pathPrefix);
    }
};

struct MiniProgram {
    std::string appId, appSecret, pushToken;
    bool mediaCheck = false;  // submit the pictures of new posts to WeChat's media check
    // the daily care reminder: its subscription-message template, the page it opens, the
    // mini program's state, and when it runs (six fields, seconds first; read at start)
    std::string reminderTemplateId = "iG5GYMPQAgKxIE9zZNOgKS6tCURhM9p9AC8iZ3Uj3uA";
    std::string reminderPage = "pages/tasks/index";
    std::string reminderState = "formal";
    std::string reminderCron = "0 30 8 * * *";
    // Reminder messages sent at once, each waiting on WeChat's answer (0: 16).
    int64_t reminderInFlight = 16;
    template <class S, class V> static void fields(S& s, V& v) {
        v("app-id", s.appId); v("app-secret", s.appSecret); v("push-token", s.pushToken);
        v("media-check", s.mediaCheck);
        v("reminder-template-id", s.reminderTemplateId); v("reminder-page", s.reminderPage);
        v("reminder-state", s.reminderState); v("reminder-cron", s.reminderCron);
        v("reminder-in-flight", s.reminderInFlight);
    }
};

struct BaiduImgClassify {
    std::string apiKey, secretKey;
    template <class S, class V> static void fields(S& s, V& v) {
        v("api-key", s.apiKey); v("secret-key", s.secretKey);
    }
};

struct Amap {
    std::string webServiceKey;
    // How long a successful location or weather answer is reused; 0: never.
    int64_t cacheSeconds = 600;
    template <class S, class V> static void fields(S& s, V& v) {
        v("web-service-key", s.webServiceKey);
        v("cache-seconds", s.cacheSeconds);
    }
};

// Accepted so that a deployment file may carry it; nothing reads it.
struct RocketMq {
    std::string nameSpace, endpoint, consumerGroup, accessKey, secretKey, topic;
    bool enableSsl = false, logEnabled = false;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name-space", s.nameSpace); v("endpoint", s.endpoint);
        v("consumer-group", s.consumerGroup); v("access-key", s.accessKey);
        v("secret-key", s.secretKey); v("topic", s.topic); v("enable-ssl", s.enableSsl);
        v("log-enabled", s.logEnabled);
    }
};

// Accepted so that a deployment file may carry it; nothing reads it.
struct ServiceAccount {
    std::string appId, appSecret;
    template <class S, class V> static void fields(S& s, V& v) {
        v("app-id", s.appId); v("app-secret", s.appSecret);
    }
};

// Accepted so that a deployment file may carry it; nothing reads it.
struct WechatPay {
    std::string mchId, publicKeyId, mchCertificateSerialNumber, mchApiV3Key, privateKeyPath,
        publicKeyPath, notifyUrl;
    template <class S, class V> static void fields(S& s, V& v) {
        v("mch-id", s.mchId); v("public-key-id", s.publicKeyId);
        v("mch-certificate-serial-number", s.mchCertificateSerialNumber);
        v("mch-api-v3-key", s.mchApiV3Key); v("private-key-path", s.privateKeyPath);
        v("public-key-path", s.publicKeyPath); v("notify-url", s.notifyUrl);
    }
};

// Base addresses of the outside services, so that a deployment (or a test) can point them
// elsewhere. Defaults are the real hosts.
struct ServiceHosts {
    std::string wechat = "https://api.weixin.qq.com";
    std::string baidu = "https://aip.baidubce.com";
    std::string amap = "https://restapi.amap.com";
    std::string cosDomain = "myqcloud.com";
    template <class S, class V> static void fields(S& s, V& v) {
        v("wechat", s.wechat); v("baidu", s.baidu); v("amap", s.amap);
        v("cos-domain", s.cosDomain);
    }
};

// HTTP server tuning; read once at start.
struct Http {
    int64_t workerThreads = 0;             // route handlers; 0: the built-in default
    int64_t maxBodySize = 64 * 1024 * 1024;  // bytes
    // Connections served at once; more wait in the listen backlog.
    int64_t maxConnections = 512;
    // Handlers that may wait on one outside service (object store, WeChat, Baidu, AMap) at
    // once, for each service, so that a stalled or flooded service never holds every worker
    // nor another service's routes.
    int64_t outsideCallThreads = 8;
    // A JSON body over this many bytes is not parsed: it answers the route's binding failure
    // (uploads keep max-body-size); 0: no limit of its own. Read at each use.
    int64_t maxJsonBodySize = 1024 * 1024;
    template <class S, class V> static void fields(S& s, V& v) {
        v("worker-threads", s.workerThreads); v("max-body-size", s.maxBodySize);
        v("max-connections", s.maxConnections); v("outside-call-threads", s.outsideCallThreads);
        v("max-json-body-size", s.maxJsonBodySize);
    }
};

// One class of requests: a token bucket of `burst` tokens that refills `per-minute` tokens a
// minute. Either at 0 turns the class off.
struct LimitRate {
    int64_t perMinute = 0, burst = 0;
    bool off() const { return perMinute <= 0 || burst <= 0; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("per-minute", s.perMinute); v("burst", s.burst);
    }
};

// What one client may ask of the server; read at each use, so a reload changes it.
struct Limits {
    // Peers whose X-Forwarded-For / X-Real-IP name the client: addresses or CIDR blocks.
    std::vector<std::string> trustedProxies;
    // Per client address: sign-in, captcha and WeChat sign-in; location and weather.
    LimitRate signIn{30, 20};
    LimitRate lookups{60, 30};
    // Per user: writes (publish, comment, like, star, upload, redeem, new plants, plans and
    // growth records); calls that cost money outside (recognition); everything else, counted
    // in each instance.
    LimitRate writes{30, 30};
    LimitRate paidCalls{10, 5};
    LimitRate reads{600, 200};
    // Recognitions per user and local day, across instances; 0: no quota.
    int64_t classifyPerDay = 50;
    // Failed password sign-ins of one account that lock it for the rest of the window; 0: never.
    int64_t failedSignIns = 5;
    int64_t failedSignInMinutes = 15;
    // Most entries of any list in a request.
    int64_t maxListLength = 1000;
    template <class S, class V> static void fields(S& s, V& v) {
        v("trusted-proxies", s.trustedProxies);
        v("sign-in", s.signIn); v("lookups", s.lookups); v("writes", s.writes);
        v("paid-calls", s.paidCalls); v("reads", s.reads);
        v("classify-per-day", s.classifyPerDay);
        v("failed-sign-ins", s.failedSignIns); v("failed-sign-in-minutes", s.failedSignInMinutes);
        v("max-list-length", s.maxListLength);
    }
};

// Where captcha answers live: "memory" (this process) or "redis" (shared by every
// instance behind one load balancer).
struct Captcha {
    std::string store = "memory";
    template <class S, class V> static void fields(S& s, V& v) { v("store", s.store); }
};

struct Config {
    Jwt jwt;
    System system;
    GeneralDB mysql, pgsql, sqlite;
    Redis redis;
    Logger logger;
    Minio minio;
    TencentCos tencentCos;
    MiniProgram miniProgram;
    BaiduImgClassify baiduImgClassify;
    Amap amap;
    RocketMq rocketMq;
    ServiceAccount serviceAccount;
    WechatPay wechatPay;
    ServiceHosts serviceHosts;
    Http http;
    Captcha captcha;
    Limits limits;

    template <class S, class V> static void fields(S& s, V& v) {
        v("jwt", s.jwt); v("system", s.system); v("mysql", s.mysql); v("pgsql", s.pgsql);
        v("sqlite", s.sqlite); v("redis", s.redis); v("logger", s.logger); v("minio", s.minio);
        v("tencent-cos", s.tencentCos); v("mini-program", s.miniProgram);
        v("baidu-img-classify", s.baiduImgClassify); v("amap", s.amap);
        v("rocket-mq", s.rocketMq); v("service-account", s.serviceAccount);
        v("wechat-pay", s.wechatPay); v("service-hosts", s.serviceHosts); v("http", s.http);
        v("captcha", s.captcha); v("limits", s.limits);
    }
};

}  // namespace brivanta::config
