/*
 * Stores, fetches and removes objects on an S3 server with signed HTTP requests. Each S3Client
 * operation builds a path and goes through send, which signs and transmits; the operation then
 * turns the HTTP status into its own result. Minio sits on top: it names the object, uploads it
 * and returns a URL with the key that a later delete needs. GetMinio hands out one shared Minio,
 * which MinioOnce builds after making or finding the bucket.
 */
#include "clients/storage/minio.hpp"

#include <algorithm>
#include <ctime>

#include "clients/storage/xml.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/utils.hpp"

namespace brivanta::upload {
namespace {

bool success(const httpclient::Response& r) { return r.status >= 200 && r.status < 300; }

// Encodes and sorts just as sigv4::canonicalRequest does. The server rebuilds the signed text from
// the URL it receives, so the two must change together.
std::string encodedQuery(const NameValues& query) {
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [name, value] : query) encoded.emplace_back(httpclient::urlEncode(name), httpclient::urlEncode(value));
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) out += (out.empty() ? "" : "&") + name + "=" + value;
    return out;
}

httpclient::Options clientOptions() {
    httpclient::Options o;
    // Each call names its own whole-request limit; a large put may take long before any
    // answer, so the header wait is left to the low-speed limit too.
    o.totalTimeout = kMinioPutLimit;
    o.responseHeaderTimeout = std::chrono::milliseconds(0);
    o.acceptCompressed = false;
    return o;
}

}  // namespace

// HEAD answers carry no body, so a failed BucketExists ends at the last line, with a text such as
// "S3 answered HTTP 403".
std::string s3ErrorText(const httpclient::Response& response) {
    std::string message = xmlElement(response.body, "Message");
    if (!message.empty()) return message;
    std::string code = xmlElement(response.body, "Code");
    if (!code.empty()) return code;
    return "S3 answered HTTP " + std::to_string(response.status);
}

S3Client::S3Client(Options options) : options_(std::move(options)), http_(clientOptions()) {}

Result<httpclient::Response> S3Client::send(const std::string& method, const std::string& path,
                                            const NameValues& query, NameValues headers, std::string_view body,
                                            std::chrono::milliseconds limit) {
    // This one encoded path goes into both the signature and the URL; encoding it differently in
    // either place would break the match.
    const std::string encodedPath = httpclient::urlEncode(path, true);
    // Read once, because the x-amz-date header and the signature's scope must carry the same time.
    const std::string date = sigv4::amzDate(std::chrono::system_clock::now());
    const std::string payloadHash = sha256Hex(body);
    // The Host header is sent exactly as signed.
    headers.emplace_back("Host", options_.endpoint);
    headers.emplace_back("x-amz-date", date);
    headers.emplace_back("x-amz-content-sha256", payloadHash);
    sigv4::Request toSign{method, encodedPath, query, headers, payloadHash};
    std::string auth = sigv4::authorization({options_.accessKey, options_.secretKey}, date, options_.region, "s3", toSign);

    httpclient::Request request;
    request.service = "object_store";
    request.method = method;
    std::string q = encodedQuery(query);
    request.url = (options_.useSsl ? "https://" : "http://") + options_.endpoint + encodedPath + (q.empty() ? "" : "?" + q);
    request.headers = std::move(headers);
    // Added after signing, since the signature cannot cover the header that carries it.
    request.headers.emplace_back("Authorization", std::move(auth));
    request.bodyView = body;
    request.timeout = limit;
    return http_.send(request);
}

Status S3Client::MakeBucket(const std::string& bucket, std::chrono::milliseconds limit) {
    auto r = send("PUT", "/" + bucket, {}, {}, "", limit);
    if (!r) return r.error();
    if (!success(*r)) return makeError(s3ErrorText(*r));
    return {};
}

Result<bool> S3Client::BucketExists(const std::string& bucket, std::chrono::milliseconds limit) {
    auto r = send("HEAD", "/" + bucket, {}, {}, "", limit);
    if (!r) return r.error();
    if (success(*r)) return true;
    // Only 404 means the bucket is missing. Another failure, such as 403, does not tell whether it
    // exists, so it is returned as an error.
    if (r->status == 404) return false;
    return makeError(s3ErrorText(*r));
}

Status S3Client::PutObject(const std::string& bucket, const std::string& key, std::string_view content,
                           const std::string& contentType, std::chrono::milliseconds limit) {
    auto r = send("PUT", "/" + bucket + "/" + key, {}, {{"Content-Type", contentType}}, content, limit);
    if (!r) return r.error();
    if (!success(*r)) return makeError(s3ErrorText(*r));
    return {};
}

Status S3Client::RemoveObject(const std::string& bucket, const std::string& key, std::chrono::milliseconds limit) {
    auto r = send("DELETE", "/" + bucket + "/" + key, {}, {}, "", limit);
    if (!r) return r.error();
    if (!success(*r)) return makeError(s3ErrorText(*r));
    return {};
}

Result<std::string> S3Client::GetObject(const std::string& bucket, const std::string& key,
                                        std::chrono::milliseconds limit) {
    auto r = send("GET", "/" + bucket + "/" + key, {}, {}, "", limit);
    if (!r) return r.error();
    if (!success(*r)) return makeError(s3ErrorText(*r));
    return std::move(r->body);
}

std::string minioObjectKey(const std::string& basePath, const std::string& fileName,
                           std::chrono::system_clock::time_point now) {
    const std::string leaf = objectLeaf(fileName);

    // The stamp counts from the epoch, while the date folder follows the process's time zone, so
    // near midnight the folder's day can differ from the stamp's UTC day.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);

    const std::string tail = std::string(date) + "/" + std::to_string(micros) + "-" + leaf;
    return basePath.empty() ? "uploads/" + tail : basePath + "/" + tail;
}

Result<Uploaded> Minio::UploadFile(const std::string& fileName, std::string_view content) {
    const auto cfg = core::config();
    const std::string key = minioObjectKey(cfg->minio.basePath, fileName, std::chrono::system_clock::now());
    auto st = client_->PutObject(cfg->minio.bucketName, key, content, "application/octet-stream", kMinioPutLimit);
    if (!st) {
        log::error("上传文件到minio失败", {log::field("err", st.error())});
        return makeError("上传文件到minio失败, err:" + st.error().message);
    }
    // The URL is percent-encoded but the key is returned decoded, because send encodes it again on
    // a later delete.
    return Uploaded{cfg->minio.bucketUrl + "/" + httpclient::urlEncode(key, true), key};
}

// The key is the full one from UploadFile, base path included, so no prefix is added here.
Status Minio::DeleteFile(const std::string& key) { return client_->RemoveObject(bucketName_, key, kMinioDeleteLimit); }

// The lock is held during the network set-up, so callers arriving meanwhile wait for up to two
// requests of 10 s each. Once instance_ is set, settings is no longer read.
Result<std::shared_ptr<Minio>> MinioOnce::get(const config::Minio& settings) {
    std::lock_guard lock(mutex_);
    if (instance_) return instance_;
    auto client = std::make_shared<S3Client>(S3Client::Options{
        settings.endpoint, settings.accessKeyId, settings.accessKeySecret, settings.useSsl, "us-east-1"});
    // A failed creation is not final: the bucket may already exist, and the HEAD check settles
    // that. If the check does not confirm it, the creation error is the one returned, not the
    // error of the check.
    if (auto made = client->MakeBucket(settings.bucketName, kMinioSetupLimit); !made) {
        auto exists = client->BucketExists(settings.bucketName, kMinioSetupLimit);
        if (exists.ok() && *exists) {
            log::info("Bucket already exists");
        } else {
            log::warn("minio初始化失败,请检查minio可用性或安全配置:" + made.error().message);
            return made.error();
        }
    }
    instance_ = std::make_shared<Minio>(std::move(client), settings.bucketName);
    return instance_;
}

Result<std::shared_ptr<Minio>> GetMinio() {
    // A function-local static is initialised once even when first calls run concurrently.
    static MinioOnce once;
    return once.get(core::config()->minio);
}

}  // namespace brivanta::upload
