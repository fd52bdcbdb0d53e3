/*
 * Turns the configuration into readable lines, one for each outside service that has at least one
 * empty setting, and logs them. MissingCredentials pairs each key name with a pointer to its
 * value, checkService folds the empty ones into a line, and WarnMissingCredentials writes the
 * lines out. Only emptiness is tested, so a filled-in but wrong value yields no line.
 */
#include "app/outside_credentials.hpp"

#include <utility>

#include "core/config.hpp"
#include "core/logger.hpp"

namespace brivanta::app {

namespace {

using Settings = std::vector<std::pair<const char*, const std::string*>>;

// Appends nothing when every setting has a value. With both mini-program settings empty the line
// ends in ": empty mini-program.app-id, mini-program.app-secret"; with only the secret empty, the
// separator is left out. The settings are pointers into the configuration, which must outlive the
// call.
void checkService(std::vector<std::string>& out, const char* service, const Settings& settings) {
    std::string empty;
    for (const auto& [key, value] : settings) {
        if (!value->empty()) continue;
        if (!empty.empty()) empty += ", ";
        empty += key;
    }
    if (!empty.empty()) out.push_back(std::string(service) + ": empty " + empty);
}

}  // namespace

std::vector<std::string> MissingCredentials(const config::Config& cfg) {
    std::vector<std::string> out;
    const auto& mp = cfg.miniProgram;
    checkService(out, "WeChat sign-in, phone number, reminders and text checks",
                 {{"mini-program.app-id", &mp.appId}, {"mini-program.app-secret", &mp.appSecret}});
    checkService(out, "WeChat media-check callback", {{"mini-program.push-token", &mp.pushToken}});
    checkService(out, "Baidu plant recognition",
                 {{"baidu-img-classify.api-key", &cfg.baiduImgClassify.apiKey},
                  {"baidu-img-classify.secret-key", &cfg.baiduImgClassify.secretKey}});
    checkService(out, "AMap location and weather", {{"amap.web-service-key", &cfg.amap.webServiceKey}});
    // Only the storage that system.oss-type selects is checked; any other value adds no storage
    // line.
    if (cfg.system.ossType == "minio") {
        const auto& m = cfg.minio;
        checkService(out, "MinIO file storage",
                     {{"minio.endpoint", &m.endpoint}, {"minio.access-key-id", &m.accessKeyId},
                      {"minio.access-key-secret", &m.accessKeySecret}, {"minio.bucket-name", &m.bucketName}});
    } else if (cfg.system.ossType == "tencent-cos") {
        const auto& c = cfg.tencentCos;
        checkService(out, "Tencent COS file storage",
                     {{"tencent-cos.bucket", &c.bucket}, {"tencent-cos.region", &c.region},
                      {"tencent-cos.secret-id", &c.secretId}, {"tencent-cos.secret-key", &c.secretKey}});
    }
    return out;
}

void WarnMissingCredentials(const config::Config& cfg) {
    for (const auto& line : MissingCredentials(cfg))
        log::warn("outside service not configured, its calls will fail", {log::field("service", line)});
}

}  // namespace brivanta::app
