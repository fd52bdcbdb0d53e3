/*
 * Points the storage code at an in-memory bucket and lets tests see what was stored, refused and
 * logged. A test calls FakeCos::configure inside a ConfigScope, so the code under test picks up
 * the bucket's domain and keys from the current configuration, and it registers object paths with
 * accept before uploading. Requests then arrive at handle, which checks the signature with the
 * cosfake helpers and changes the object map and counters under one mutex. ConfigScope and
 * LogRecorder both replace a shared current value and put the earlier one back, so such scopes
 * must nest.
 */
#pragma once
// Shared by the file-storage tests: a configuration scope, a log recorder, s3rver coordinates,
// the plant service that attaches files, and a stand-in Tencent COS bucket that checks every
// request's signature.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/database_setup.hpp"
#include "clients/storage/upload.hpp"
#include "core/config.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "files/oss_references.hpp"
#include "plant/my_plant_service.hpp"
#include "rewards/task_rewards.hpp"
#include "support/fake_service.hpp"

namespace brivanta::test {

// Changes the configuration for one test; the earlier snapshot comes back at the end.
class ConfigScope {
public:
    // The snapshot is taken in the initializer list, before update replaces the current
    // configuration.
    explicit ConfigScope(const std::function<void(config::Config&)>& change) : saved_(core::config()) {
        update(change);
    }
    ~ConfigScope() { core::setConfig(saved_); }
    // Edits a copy and installs it as a new snapshot, so code that still holds the old pointer
    // sees no change under its hands. The copy is made from the current configuration, not the
    // saved one, so repeated updates add up.
    void update(const std::function<void(config::Config&)>& change) {
        auto next = std::make_shared<config::Config>(*core::config());
        change(*next);
        core::setConfig(next);
    }

private:
    std::shared_ptr<const config::Config> saved_;
};

// Records log entries while it is installed.
class LogRecorder : public log::Logger {
public:
    struct Entry {
        log::Level level;
        std::string message;
        std::map<std::string, std::string> fields;
    };

    static std::shared_ptr<LogRecorder> install() {
        auto r = std::make_shared<LogRecorder>();
        // The earlier logger has to be remembered before the recorder is installed; in the other
        // order uninstall would only put the recorder back.
        r->previous_ = log::current();
        log::install(r);
        return r;
    }
    ~LogRecorder() override = default;
    void uninstall() { log::install(previous_); }

    bool enabled(log::Level) const override { return true; }
    void write(log::Level level, std::string_view message, const std::vector<log::Field>& fields,
               const std::source_location&) override {
        Entry e{level, std::string(message), {}};
        // Only fields that hold a string are kept. A number or other type leaves no key in the
        // map, and a repeated key keeps its last value.
        for (const auto& f : fields)
            if (auto s = std::get_if<std::string>(&f.value)) e.fields[f.key] = *s;
        // The entry is complete before the lock is taken, so threads that log at the same time
        // wait only for the push.
        std::lock_guard l(mutex_);
        entries_.push_back(std::move(e));
    }
    // Returns a copy, so the caller can walk through it while other threads go on logging.
    std::vector<Entry> entries() const {
        std::lock_guard l(mutex_);
        return entries_;
    }
    // The first entry with this message, if any.
    std::optional<Entry> find(const std::string& message) const {
        // entries() takes the mutex itself and releases it on return. Locking here as well would
        // deadlock, since std::mutex is not recursive.
        for (const auto& e : entries())
            if (e.message == message) return e;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::shared_ptr<log::Logger> previous_;
};

// Installs a recorder for one scope.
struct RecordLogs {
    // Installing happens in the member initializer, so declaring a RecordLogs starts the
    // recording. It must stand before the call whose log entries the test wants.
    std::shared_ptr<LogRecorder> recorder = LogRecorder::install();
    ~RecordLogs() { recorder->uninstall(); }
    LogRecorder* operator->() { return recorder.get(); }
};

struct S3Env {
    std::string endpoint, accessKey, secretKey, bucket;
};

// The s3rver that scripts/test starts, when it did.
inline std::optional<S3Env> s3Env() {
    const char* endpoint = std::getenv("BRIVANTA_TEST_S3_ENDPOINT");
    // Unset and empty mean the same, no server, and the caller gets an empty optional to decide
    // on.
    if (!endpoint || !*endpoint) return std::nullopt;
    // A missing variable becomes an empty string, because building a std::string from a null
    // pointer is undefined.
    auto get = [](const char* name) { const char* v = std::getenv(name); return std::string(v ? v : ""); };
    return S3Env{endpoint, get("BRIVANTA_TEST_S3_ACCESS_KEY"), get("BRIVANTA_TEST_S3_SECRET_KEY"),
                 get("BRIVANTA_TEST_S3_BUCKET")};
}

// The plant service with the file references and the rewards it is built from, on one database.
struct PlantServices {
    explicit PlantServices(db::Database& database)
        : references(app::RegisteredTables()), plants(database, references, rewards) {}
    // Members are built in the order they are declared. plants takes the other two in its
    // constructor and so has to stay last.
    files::FileReferences references;
    rewards::TaskRewards rewards;
    plant::MyPlantService plants;
};

namespace cosfake {

// Two lower-case digits for each byte, high half first: 0xAF gives "af". The case matters, because
// the text is compared with the client's signature and also used as the key of the next HMAC.
inline std::string hex(const unsigned char* p, unsigned n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
    return out;
}
inline std::string hmacSha1Hex(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out, &n);
    return hex(out, n);
}
inline std::string sha1Hex(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_sha1(), nullptr);
    return hex(out, n);
}
// Tencent's UrlEncode: everything but A-Z a-z 0-9 - _ . ~ as %XX.
inline std::string encode(const std::string& s) {
    std::string out;
    char buf[4];
    // unsigned char keeps bytes of 0x80 and above from turning negative, which isalnum does not
    // allow and %02X would print with more than two digits.
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
        else { snprintf(buf, sizeof buf, "%%%02X", c); out += buf; }
    }
    return out;
}
inline std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the percent sign. In "%2F" the last index is 2 and the length
        // 3, so it is decoded; a cut-off "%2" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
// Splits at '&' and then at the first '=' of each part, so a value may hold further '=' signs. A
// key with an empty value is kept, and an empty header gives an empty map.
inline std::map<std::string, std::string> splitAuth(const std::string& auth) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start <= auth.size()) {
        size_t end = auth.find('&', start);
        if (end == std::string::npos) end = auth.size();
        std::string pair = auth.substr(start, end - start);
        auto eq = pair.find('=');
        if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
        start = end + 1;
    }
    return out;
}

}  // namespace cosfake

// A COS bucket on loopback. Requests reach it as <bucket>.cos.<region>.localhost:PORT (curl
// resolves *.localhost to loopback). Each request's Authorization is recomputed from the
// request as received, following Tencent's published algorithm, and refused with 403 on a
// mismatch. Objects live in memory.
class FakeCos {
public:
    // configure copies these into the configuration, while checkSignature reads them here.
    // Changing one side alone makes every request fail with 403.
    std::string secretId = "AKIDtestcosid", secretKey = "cos-test-secret";
    std::string bucket = "plants-1250000000", region = "ap-test";
    std::chrono::milliseconds putDelay{0};  // widens the window of concurrent uploads
    std::function<void()> duringPut;         // runs inside each put, before it is answered

    std::string domain() const { return "http://localhost:" + std::to_string(service.port()); }
    std::string host() const { return bucket + ".cos." + region + ".localhost:" + std::to_string(service.port()); }

    // Applies the tencent-cos settings and the COS domain of this fake.
    void configure(config::Config& cfg, const std::string& prefix = "pics", const std::string& baseUrl = "https://cdn.test") const {
        cfg.tencentCos.bucket = bucket;
        cfg.tencentCos.region = region;
        cfg.tencentCos.secretId = secretId;
        cfg.tencentCos.secretKey = secretKey;
        cfg.tencentCos.pathPrefix = prefix;
        cfg.tencentCos.baseUrl = baseUrl;
        cfg.serviceHosts.cosDomain = domain();
    }

    // Accepts PUT and DELETE of "/<prefix>/<S><leaf of fileName>" for every second S of the
    // next minute (and a little before): the key holds the upload second.
    void accept(const std::string& prefix, const std::string& fileName) {
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        // Both ends are included, which makes 66 names for one call. An upload that starts more
        // than a minute after accept finds no path registered for its key.
        for (int64_t s = now - 5; s <= now + 60; ++s) {
            // The leaf comes from the same function in the upload code's namespace, so the fake
            // does not repeat that naming rule.
            const std::string name = prefix + "/" + std::to_string(s) + upload::objectLeaf(fileName);
            acceptObject(name);
        }
    }
    // Accepts PUT and DELETE of this object name (decoded, no leading '/').
    void acceptObject(const std::string& objectName) {
        std::string encodedPath = "/";
        // The index runs one past the end so that the last segment is written too. Encoding
        // segment by segment keeps the slashes as separators: "pics/a b" becomes "/pics/a%20b".
        for (size_t i = 0, start = 0; i <= objectName.size(); ++i) {
            if (i == objectName.size() || objectName[i] == '/') {
                encodedPath += cosfake::encode(objectName.substr(start, i - start)) + (i < objectName.size() ? "/" : "");
                start = i + 1;
            }
        }
        service.on("PUT", encodedPath, [this](const RecordedRequest& r) { return handle(r); });
        service.on("DELETE", encodedPath, [this](const RecordedRequest& r) { return handle(r); });
    }
    // DELETE of this object name answers 403 from now on.
    void refuseDelete(const std::string& objectName) {
        std::lock_guard l(mutex_);
        refused_.insert(objectName);
    }

    std::map<std::string, std::string> objects() const {
        std::lock_guard l(mutex_);
        return objects_;
    }
    // Counts puts that were signed correctly and stored. Storing one name twice counts twice,
    // though objects() then holds one entry.
    int puts() const {
        std::lock_guard l(mutex_);
        return puts_;
    }
    std::vector<std::string> signatureFailures() const {
        std::lock_guard l(mutex_);
        return failures_;
    }

    FakeService service;

private:
    // Has the XML body and the request id header from which the COS client builds its error text.
    static FakeResponse error(int status, const std::string& code, const std::string& message) {
        return FakeResponse{status, "application/xml", {{"x-cos-request-id", "fake-request-1"}},
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" +
                                message + "</Message></Error>"};
    }

    // Empty when the Authorization matches the request.
    std::string checkSignature(const RecordedRequest& r) const {
        // A missing header gives an empty map, and operator[] turns each missing part into an
        // empty string, so an unsigned request already fails at the algorithm check.
        auto auth = cosfake::splitAuth(r.header("Authorization").value_or(""));
        if (auth["q-sign-algorithm"] != "sha1") return "algorithm";
        if (auth["q-ak"] != secretId) return "secret id";
        if (auth["q-sign-time"].empty() || auth["q-sign-time"] != auth["q-key-time"]) return "key time";
        // The text signed below always has an empty parameter line, so a request that signs URL
        // parameters could not match it and is refused with a clear reason.
        if (!auth["q-url-param-list"].empty()) return "url params";
        // The Host header is compared with its port, which shows that the client built the bucket
        // address correctly.
        if (r.header("Host").value_or("") != host()) return "host " + r.header("Host").value_or("");
        const std::string list = auth["q-header-list"];
        if (list.find("host") == std::string::npos) return "host not signed";
        std::string httpHeaders;
        size_t start = 0;
        // Rebuilds the header part from the values that really arrived, in the order the request
        // lists them. A listed header that did not arrive ends the check.
        while (start < list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string name = list.substr(start, end - start);
            auto value = r.header(name);
            if (!value) return "signed header missing: " + name;
            httpHeaders += (httpHeaders.empty() ? "" : "&") + name + "=" + cosfake::encode(*value);
            start = end + 1;
        }
        std::string method = r.method;
        std::transform(method.begin(), method.end(), method.begin(), ::tolower);
        // The path is decoded before signing, as in the published example, and the empty line
        // takes the place of the parameters.
        const std::string httpString = method + "\n" + cosfake::decode(r.path) + "\n\n" + httpHeaders + "\n";
        // Two steps: the secret signs the time window, and the hex text of that result is the key
        // for the final HMAC.
        const std::string signKey = cosfake::hmacSha1Hex(secretKey, auth["q-key-time"]);
        const std::string toSign = "sha1\n" + auth["q-sign-time"] + "\n" + cosfake::sha1Hex(httpString) + "\n";
        if (cosfake::hmacSha1Hex(signKey, toSign) != auth["q-signature"]) return "signature";
        return {};
    }

    FakeResponse handle(const RecordedRequest& r) {
        // Delay and hook come before the lock. Uploads can thus overlap, and a hook may call
        // objects() or puts() without a deadlock.
        if (r.method == "PUT" && putDelay.count() > 0) service.delay(putDelay);
        if (r.method == "PUT" && duringPut) duringPut();
        // Drops the leading slash, so the name has the form that refuseDelete and objects() use.
        const std::string name = cosfake::decode(r.path).substr(1);
        std::lock_guard l(mutex_);
        // Comes before any change, so a wrongly signed request neither stores nor deletes nor
        // counts; its reason is kept for signatureFailures().
        if (auto why = checkSignature(r); !why.empty()) {
            failures_.push_back(why);
            return error(403, "SignatureDoesNotMatch", "The calculated signature does not match (" + why + ")");
        }
        if (r.method == "PUT") {
            ++puts_;
            objects_[name] = r.body;
            return FakeResponse{200, "text/plain", {{"ETag", "\"etag\""}}, ""};
        }
        if (refused_.count(name)) return error(403, "AccessDenied", "Access Denied.");
        // Erasing a name that is not there does nothing and the answer is still 204, so a repeated
        // delete succeeds.
        objects_.erase(name);
        return FakeResponse{204, "text/plain", {}, ""};
    }

    // Guards the four members below, which handle changes and the test reads through the
    // accessors; mutable because those are const.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::set<std::string> refused_;
    std::vector<std::string> failures_;
    int puts_ = 0;
};

}  // namespace brivanta::test
