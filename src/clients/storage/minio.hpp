#pragma once
// The MinIO back end: the S3 REST API signed with signature version 4, over libcurl.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "clients/http_client.hpp"
#include "clients/storage/signing.hpp"
#include "clients/storage/upload.hpp"
#include "core/config.hpp"

namespace brivanta::upload {

// A path-style S3 client for one server and one set of static credentials.
class S3Client {
public:
    struct Options {
        std::string endpoint;  // host:port, no scheme
        std::string accessKey, secretKey;
        bool useSsl = false;
        std::string region = "us-east-1";
    };
    explicit S3Client(Options options);

    Status MakeBucket(const std::string& bucket, std::chrono::milliseconds limit);
    Result<bool> BucketExists(const std::string& bucket, std::chrono::milliseconds limit);
    Status PutObject(const std::string& bucket, const std::string& key, std::string_view content,
                     const std::string& contentType, std::chrono::milliseconds limit);
    Status RemoveObject(const std::string& bucket, const std::string& key, std::chrono::milliseconds limit);
    Result<std::string> GetObject(const std::string& bucket, const std::string& key, std::chrono::milliseconds limit);

    // One signed request; `path` is the decoded path ("/bucket/key"). Any HTTP status is a
    // response.
    Result<httpclient::Response> send(const std::string& method, const std::string& path, const NameValues& query,
                                      NameValues headers, std::string_view body, std::chrono::milliseconds limit);

    const Options& options() const { return options_; }

private:
    Options options_;
    httpclient::Client http_;
};

// The text of an S3 error answer: its Message (or Code), else the HTTP status.
std::string s3ErrorText(const httpclient::Response& response);

// The bucket-name setting is read at every upload; deletes use the bucket given here.
class Minio : public Oss {
public:
    Minio(std::shared_ptr<S3Client> client, std::string bucketName)
        : client_(std::move(client)), bucketName_(std::move(bucketName)) {}

    Status DeleteFile(const std::string& key) override;
    Result<Uploaded> UploadFile(const std::string& fileName, std::string_view content) override;

    S3Client& client() { return *client_; }
    const std::string& bucketName() const { return bucketName_; }

private:
    std::shared_ptr<S3Client> client_;
    std::string bucketName_;
};

// The object key for `fileName` at `now`: base path (or "uploads"), local date, microsecond
// stamp and objectLeaf of the name.
std::string minioObjectKey(const std::string& basePath, const std::string& fileName,
                           std::chrono::system_clock::time_point now);

// Makes the MinIO back end once and keeps it; a failed set-up keeps nothing, so the next call
// tries again. Set-ups are serialised, so concurrent first calls make one client.
class MinioOnce {
public:
    Result<std::shared_ptr<Minio>> get(const config::Minio& settings);

private:
    std::mutex mutex_;
    std::shared_ptr<Minio> instance_;
};

// The process's MinIO back end, made from the minio settings on first use.
Result<std::shared_ptr<Minio>> GetMinio();

// Puts have no whole-request limit, since a large one may rightly take long: the client's
// connect limit and low-speed limit (a transfer that stalls for 30 s) end a stuck one.
inline constexpr std::chrono::milliseconds kMinioPutLimit{0};
inline constexpr std::chrono::seconds kMinioDeleteLimit{5};
inline constexpr std::chrono::seconds kMinioSetupLimit{10};

}  // namespace brivanta::upload
