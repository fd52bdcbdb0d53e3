/*
 * Uploads and deletes files in a Tencent COS bucket over signed HTTP. TencentCOS reads the current
 * settings on each call, builds a short-lived CosClient for the bucket's endpoint and puts the
 * path prefix before the key. CosClient::send signs and transmits the request and turns a status
 * outside 2xx into an error, so Put and Delete need no status check. The key returned by
 * UploadFile leaves out the prefix, which DeleteFile adds again.
 */
#include "clients/storage/tencent_cos.hpp"

#include "clients/storage/xml.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"

namespace brivanta::upload {
namespace {

std::string authorityOf(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    return url.substr(start, url.find('/', start) - start);
}

httpclient::Options clientOptions() {
    httpclient::Options o;
    o.totalTimeout = kCosCallLimit;
    o.responseHeaderTimeout = std::chrono::milliseconds(0);
    o.acceptCompressed = false;
    return o;
}

CosClient newClient(const config::Config& cfg) {
    const auto& cos = cfg.tencentCos;
    return CosClient(cosBucketEndpoint(cos.bucket, cos.region, cfg.serviceHosts.cosDomain), cos.secretId,
                     cos.secretKey);
}

}  // namespace

std::string cosBucketEndpoint(const std::string& bucket, const std::string& region, const std::string& cosDomain) {
    std::string scheme = "https://", domain = cosDomain;
    if (auto pos = domain.find("://"); pos != std::string::npos) {
        scheme = domain.substr(0, pos + 3);
        domain = domain.substr(pos + 3);
    }
    while (!domain.empty() && domain.back() == '/') domain.pop_back();
    return scheme + bucket + ".cos." + region + "." + domain;
}

std::string cosErrorText(const std::string& method, const std::string& url, const httpclient::Response& response) {
    std::string text = method + " " + url + ": " + std::to_string(response.status);
    std::string code = xmlElement(response.body, "Code");
    std::string message = xmlElement(response.body, "Message");
    if (!code.empty() || !message.empty()) text += " " + code + "(Message: " + message;
    else text += "(";
    text += ", RequestId: " + response.header("x-cos-request-id").value_or("") + ")";
    return text;
}

// host_ is taken from the endpoint_ member, because the parameter has been moved from by then.
// Members are initialised in declaration order, so endpoint_ must stay declared before host_.
CosClient::CosClient(std::string endpoint, std::string secretId, std::string secretKey)
    : endpoint_(std::move(endpoint)),
      host_(authorityOf(endpoint_)),
      secretId_(std::move(secretId)),
      secretKey_(std::move(secretKey)),
      http_(clientOptions()) {}

Result<httpclient::Response> CosClient::send(const std::string& method, const std::string& objectName,
                                             std::string_view body, const NameValues& extraHeaders) {
    // Host and the extra headers are all signed, so they must reach the server with these values.
    NameValues headers{{"Host", host_}};
    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
    const int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    // The decoded path is signed, while the URL below carries the encoded one. The signature is
    // valid for 3600 seconds from start.
    cossign::Request toSign{method, "/" + objectName, {}, headers};
    std::string auth = cossign::authorization(secretId_, secretKey_, start, start + 3600, toSign);

    httpclient::Request request;
    request.service = "object_store";
    request.method = method;
    request.url = endpoint_ + "/" + httpclient::urlEncode(objectName, true);
    request.headers = std::move(headers);
    request.headers.emplace_back("Authorization", std::move(auth));
    request.bodyView = body;
    auto r = http_.send(request);
    if (r && (r->status < 200 || r->status >= 300)) return makeError(cosErrorText(method, request.url, *r));
    return r;
}

Status CosClient::Put(const std::string& objectName, std::string_view content) {
    // Content-Length is among the signed headers here, so it must equal the number of bytes sent.
    auto r = send("PUT", objectName, content,
                  {{"Content-Type", "application/octet-stream"}, {"Content-Length", std::to_string(content.size())}});
    if (!r) return r.error();
    return {};
}

Status CosClient::Delete(const std::string& objectName) {
    auto r = send("DELETE", objectName, "", {});
    if (!r) return r.error();
    return {};
}

Result<Uploaded> TencentCOS::UploadFile(const std::string& fileName, std::string_view content) {
    const auto cfg = core::config();
    const auto& cos = cfg->tencentCos;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // The time in seconds runs straight into the leaf: at 1700000000 the key is those ten digits,
    // then the hash and any extension kept.
    const std::string key = std::to_string(now) + objectLeaf(fileName);
    CosClient client = newClient(*cfg);
    if (auto st = client.Put(cos.pathPrefix + "/" + key, content); !st) return st.error();
    return Uploaded{cos.baseUrl + "/" + httpclient::urlEncode(cos.pathPrefix + "/" + key, true), key};
}

Status TencentCOS::DeleteFile(const std::string& key) {
    const auto cfg = core::config();
    CosClient client = newClient(*cfg);
    // The prefix comes from the current settings, so it has to be the one the file was uploaded
    // under.
    if (auto st = client.Delete(cfg->tencentCos.pathPrefix + "/" + key); !st) {
        log::error("function bucketManager.Delete() failed", {log::field("err", st.error())});
        return makeError("function bucketManager.Delete() failed, err:" + st.error().message);
    }
    return {};
}

}  // namespace brivanta::upload
