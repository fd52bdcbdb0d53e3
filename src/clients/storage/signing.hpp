#pragma once
// Request signatures of the two object stores: AWS signature version 4 (MinIO speaks the S3
// API) and the Tencent COS XML API's HMAC-SHA1 signature. Pure functions of their inputs.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utils.hpp"

namespace brivanta::upload {

using NameValues = std::vector<std::pair<std::string, std::string>>;

using core::hexLower;
using core::hmacSha1;
using core::hmacSha256;
using core::sha1Hex;
using core::sha256Hex;

namespace sigv4 {

inline constexpr const char* kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Request {
    std::string method;        // upper case
    std::string canonicalUri;  // the path as sent, already percent-encoded ("/bucket/a%20b")
    NameValues query;          // decoded names and values
    NameValues headers;        // the headers to sign (host, x-amz-date, ...), any case
    std::string payloadHash;   // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
};

struct Credentials {
    std::string accessKey, secretKey;
};

std::string canonicalRequest(const Request& request);
std::string signedHeaders(const Request& request);
// amzDate: YYYYMMDD'T'HHMMSS'Z'; the scope's date is its first eight characters.
std::string stringToSign(std::string_view amzDate, std::string_view region, std::string_view service,
                         const std::string& canonical);
std::string signature(std::string_view secretKey, std::string_view amzDate, std::string_view region,
                      std::string_view service, const std::string& toSign);
// The Authorization header value.
std::string authorization(const Credentials& credentials, std::string_view amzDate, std::string_view region,
                          std::string_view service, const Request& request);

std::string amzDate(std::chrono::system_clock::time_point t);

}  // namespace sigv4

namespace cossign {

struct Request {
    std::string method;  // any case; signed in lower case
    std::string path;    // decoded path ("/prefix/1700000000rose.jpg")
    NameValues params;   // decoded query parameters to sign
    NameValues headers;  // decoded headers to sign
};

struct Parts {
    std::string keyTime, signKey, urlParamList, httpParameters, headerList, httpHeaders, httpString,
        stringToSign, signature;
};

// Every intermediate value of the signature for keyTime "start;end".
Parts compute(std::string_view secretKey, int64_t start, int64_t end, const Request& request);
// The Authorization header value.
std::string authorization(std::string_view secretId, std::string_view secretKey, int64_t start, int64_t end,
                          const Request& request);

}  // namespace cossign

}  // namespace brivanta::upload
