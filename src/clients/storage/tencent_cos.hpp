#pragma once
// The Tencent COS back end: the COS XML REST API with Tencent's HMAC-SHA1 request signature.
#include <chrono>
#include <string>

#include "clients/http_client.hpp"
#include "clients/storage/signing.hpp"
#include "clients/storage/upload.hpp"
#include "core/config.hpp"

namespace brivanta::upload {

// "https://<bucket>.cos.<region>.<domain>". The domain setting may name its scheme and port
// ("http://localhost:9000"), which a test uses to reach a stand-in on loopback.
std::string cosBucketEndpoint(const std::string& bucket, const std::string& region, const std::string& cosDomain);

// A client for one bucket endpoint whose requests are all signed with one key pair.
class CosClient {
public:
    CosClient(std::string endpoint, std::string secretId, std::string secretKey);

    Status Put(const std::string& objectName, std::string_view content);
    Status Delete(const std::string& objectName);

    // One signed request for the object `objectName` (no leading '/', not encoded).
    Result<httpclient::Response> send(const std::string& method, const std::string& objectName,
                                      std::string_view body, const NameValues& extraHeaders);

private:
    std::string endpoint_, host_, secretId_, secretKey_;
    httpclient::Client http_;
};

// The text of a failed COS answer.
std::string cosErrorText(const std::string& method, const std::string& url, const httpclient::Response& response);

// Stateless: every call reads the tencent-cos settings and makes its own client.
class TencentCOS : public Oss {
public:
    Status DeleteFile(const std::string& key) override;
    Result<Uploaded> UploadFile(const std::string& fileName, std::string_view content) override;
};

// No whole-request limit for COS calls (an upload may rightly take long): the client's connect
// limit and low-speed limit (a transfer that stalls for 30 s) end a stuck one.
inline constexpr std::chrono::milliseconds kCosCallLimit{0};

}  // namespace brivanta::upload
