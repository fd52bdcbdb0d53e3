// Request signatures of both object stores against the worked examples their vendors publish,
// and the object key and endpoint rules.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "clients/storage/minio.hpp"
#include "clients/storage/signing.hpp"
#include "clients/storage/tencent_cos.hpp"
#include "core/utils.hpp"

using namespace brivanta;
using namespace brivanta::upload;

// AWS signature version 4 test suite, "get-vanilla".
TEST(OssSigning, SigV4ReproducesTheGetVanillaExample) {
    // The fields are method, path, query parameters, headers and payload hash. The header names
    // are given in mixed case on purpose, since the signer has to lower them.
    sigv4::Request r{"GET", "/", {}, {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}},
                     sigv4::kEmptyPayloadHash};
    // The empty third line is the empty query string. The blank line after the headers ends the
    // header block, before the list of signed names and the payload hash.
    EXPECT_EQ(sigv4::canonicalRequest(r),
              "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The last line is the SHA-256 of the canonical request, so a mistake in the previous step
    // shows up here as a different digest. The scope's date is the first eight characters of the
    // timestamp.
    EXPECT_EQ(sigv4::stringToSign("20150830T123600Z", "us-east-1", "service", sigv4::canonicalRequest(r)),
              "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
              "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63");
    // Runs the whole chain again from the raw request, so the intermediate checks above tell which
    // step broke when this one fails.
    EXPECT_EQ(sigv4::authorization({"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"}, "20150830T123600Z",
                                   "us-east-1", "service", r),
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
              "SignedHeaders=host;x-amz-date, "
              "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
}

// The S3 documentation's header-signing example: GET Object with a Range header.
TEST(OssSigning, SigV4ReproducesTheS3GetObjectExample) {
    sigv4::Request r{"GET",
                     "/test.txt",
                     {},
                     {{"Host", "examplebucket.s3.amazonaws.com"},
                      {"Range", "bytes=0-9"},
                      {"x-amz-content-sha256", sigv4::kEmptyPayloadHash},
                      {"x-amz-date", "20130524T000000Z"}},
                     sigv4::kEmptyPayloadHash};
    const std::string toSign =
        sigv4::stringToSign("20130524T000000Z", "us-east-1", "s3", sigv4::canonicalRequest(r));
    EXPECT_EQ(toSign,
              "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
              "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
    // Checks the signature alone, computed from the string to sign that was verified just before.
    EXPECT_EQ(sigv4::signature("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "20130524T000000Z", "us-east-1", "s3", toSign),
              "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    // Names are lowered, sorted and joined with semicolons; the order must be the same as in the
    // canonical request.
    EXPECT_EQ(sigv4::signedHeaders(r), "host;range;x-amz-content-sha256;x-amz-date");
}

TEST(OssSigning, SigV4CanonicalFormOfQueryAndHeaders) {
    // The input breaks each rule once: parameters out of order, a space in a value, header names
    // in capitals, and padding and repeated spaces in a header value.
    sigv4::Request r{"GET", "/b/a%20b", {{"prefix", "x y"}, {"list-type", "2"}},
                     {{"X-Amz-Meta-Note", "  two   words "}, {"Host", "h:1"}}, "UNSIGNED-PAYLOAD"};
    // The path arrives encoded and is not encoded again, so %20 does not become %2520. The header
    // value is trimmed and its inner spaces shrink to one, and the payload marker is copied as
    // given.
    EXPECT_EQ(sigv4::canonicalRequest(r),
              "GET\n/b/a%20b\nlist-type=2&prefix=x%20y\nhost:h:1\nx-amz-meta-note:two words\n\n"
              "host;x-amz-meta-note\nUNSIGNED-PAYLOAD");
    // The timestamp is written in UTC, whatever the local time zone of the machine.
    EXPECT_EQ(sigv4::amzDate(std::chrono::system_clock::from_time_t(1440938160)), "20150830T123600Z");
}

// Tencent COS "Request Signature", example one: PUT Object.
TEST(OssSigning, CosSignatureReproducesThePublishedPutExample) {
    cossign::Request r{"PUT",
                       "/exampleobject(腾讯云)",
                       {},
                       {{"Date", "Thu, 16 May 2019 06:45:51 GMT"},
                        {"Host", "examplebucket-1250000000.cos.ap-beijing.myqcloud.com"},
                        {"Content-Type", "text/plain"},
                        {"Content-Length", "13"},
                        {"Content-MD5", "mQ/fVh815F3k6TAUm8m0eg=="},
                        {"x-cos-acl", "private"},
                        {"x-cos-grant-read", "uin=\"100000000011\""}}};
    // The two numbers are the start and end of the signature's validity in Unix seconds, 7200
    // seconds or two hours apart.
    auto p = cossign::compute("BQVER16l1b9kFNSQOitCOgVbedMXGSyi", 1557989151, 1557996351, r);
    EXPECT_EQ(p.keyTime, "1557989151;1557996351");
    // The signing key is derived from the secret and the key time, so it is bound to this time
    // window.
    EXPECT_EQ(p.signKey, "eba0344084c261bfc8c658e45c1d513bc4cf6147");
    EXPECT_EQ(p.headerList, "content-length;content-md5;content-type;date;host;x-cos-acl;x-cos-grant-read");
    // The path is signed in its raw, decoded form, while header values are percent-encoded: the
    // slash in text/plain becomes %2F. The empty line in between stands for the missing URL
    // parameters.
    EXPECT_EQ(p.httpString,
              "put\n/exampleobject(腾讯云)\n\ncontent-length=13&content-md5=mQ%2FfVh815F3k6TAUm8m0eg%3D%3D&"
              "content-type=text%2Fplain&date=Thu%2C%2016%20May%202019%2006%3A45%3A51%20GMT&"
              "host=examplebucket-1250000000.cos.ap-beijing.myqcloud.com&x-cos-acl=private&"
              "x-cos-grant-read=uin%3D%22100000000011%22\n");
    // The third line is the SHA-1 of the HTTP string above, and the closing newline is part of
    // what gets signed.
    EXPECT_EQ(p.stringToSign, "sha1\n1557989151;1557996351\n8b2751e77f43a0995d6e9eb9477f4b685cca4172\n");
    EXPECT_EQ(p.signature, "3b8851a11a569213c17ba8fa7dcf2abec6935172");
    // The parameter list stays in the header even when it is empty, as q-url-param-list with no
    // value.
    EXPECT_EQ(cossign::authorization("AKIDQjz3ltompVjBni5LitkWHFlFpwkn9U5q", "BQVER16l1b9kFNSQOitCOgVbedMXGSyi",
                                     1557989151, 1557996351, r),
              "q-sign-algorithm=sha1&q-ak=AKIDQjz3ltompVjBni5LitkWHFlFpwkn9U5q&q-sign-time=1557989151;1557996351&"
              "q-key-time=1557989151;1557996351&q-header-list=content-length;content-md5;content-type;date;host;"
              "x-cos-acl;x-cos-grant-read&q-url-param-list=&q-signature=3b8851a11a569213c17ba8fa7dcf2abec6935172");
}

TEST(OssSigning, CosSignatureSortsAndEncodesParameters) {
    // Keys must be lowered before sorting: in byte order "Prefix" would come before "max-keys",
    // but as "prefix" it comes after.
    cossign::Request r{"get", "/a", {{"Prefix", "x/y"}, {"max-keys", "20"}}, {{"Host", "h"}}};
    auto p = cossign::compute("k", 1, 2, r);
    EXPECT_EQ(p.urlParamList, "max-keys;prefix");
    EXPECT_EQ(p.httpParameters, "max-keys=20&prefix=x%2Fy");
    EXPECT_EQ(p.httpString, "get\n/a\nmax-keys=20&prefix=x%2Fy\nhost=h\n");
}

TEST(OssKeys, MinioKeyHoldsBasePathLocalDateMicrosecondsAndHashedName) {
    // 2026-02-25 12:00 local time, with a microsecond part.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 1 is February, and tm_year counts from 1900.
    local.tm_mon = 1;
    local.tm_mday = 25;
    local.tm_hour = 12;
    // A negative value lets mktime find out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(123456);
    // The date is built in local time, so the microseconds since the epoch depend on the machine's
    // zone and are computed instead of written out.
    const std::string micros = std::to_string(
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
    struct Case {
        std::string basePath, fileName, expected;
    };
    // An empty base path becomes "uploads". For ".hidden" the dot comes first, so the hash is of
    // an empty string and the whole name is the extension. In "dir.d/name" the dot lies before the
    // last slash and starts no extension, so the full text is hashed.
    const Case cases[] = {
        {"", "rose.jpg", "uploads/2026-02-25/" + micros + "-" + core::MD5V("rose") + ".jpg"},
        {"plants", "rose.jpg", "plants/2026-02-25/" + micros + "-" + core::MD5V("rose") + ".jpg"},
        {"", "photo", "uploads/2026-02-25/" + micros + "-" + core::MD5V("photo")},
        {"", "a.b.JPG", "uploads/2026-02-25/" + micros + "-" + core::MD5V("a.b") + ".JPG"},
        {"", ".hidden", "uploads/2026-02-25/" + micros + "-" + core::MD5V("") + ".hidden"},
        {"", "dir.d/name", "uploads/2026-02-25/" + micros + "-" + core::MD5V("dir.d/name")},
    };
    for (const auto& c : cases) EXPECT_EQ(minioObjectKey(c.basePath, c.fileName, at), c.expected) << c.fileName;
    // The expected keys are themselves built with MD5V, so one fixed digest makes sure that the
    // function is right too.
    EXPECT_EQ(core::MD5V("rose"), "fcdc7b4207660a1372d0cd5491ad856e");
}

TEST(OssKeys, CosEndpointIsVirtualHostedWithAnOptionalSchemeInTheDomainSetting) {
    EXPECT_EQ(cosBucketEndpoint("plants-125", "ap-guangzhou", "myqcloud.com"),
              "https://plants-125.cos.ap-guangzhou.myqcloud.com");
    // A scheme in the setting replaces the default https, the port is kept and the trailing slash
    // dropped; bucket and region go in front of the host.
    EXPECT_EQ(cosBucketEndpoint("b-1", "ap-test", "http://localhost:9000/"), "http://b-1.cos.ap-test.localhost:9000");
}

TEST(OssKeys, S3AndCosErrorTexts) {
    httpclient::Response notFound{404, {}, "<Error><Code>NoSuchBucket</Code><Message>The specified bucket does not exist</Message></Error>"};
    EXPECT_EQ(s3ErrorText(notFound), "The specified bucket does not exist");
    // Without an XML body there is no message to quote, so the text falls back to the status code.
    EXPECT_EQ(s3ErrorText(httpclient::Response{403, {}, ""}), "S3 answered HTTP 403");
    // The request id in the COS text comes from the response header; the body here has none.
    httpclient::Response denied{403, {{"x-cos-request-id", "r-1"}}, "<Error><Code>AccessDenied</Code><Message>Access Denied.</Message></Error>"};
    EXPECT_EQ(cosErrorText("DELETE", "https://b.cos.r.myqcloud.com/p/k", denied),
              "DELETE https://b.cos.r.myqcloud.com/p/k: 403 AccessDenied(Message: Access Denied., RequestId: r-1)");
}
