/*
 * Computes request signatures for two object-store schemes from plain inputs, without network or
 * shared state. In sigv4, authorization builds the canonical request, hashes it into the string to
 * sign, and signs that with a key derived from date, region and service. In cossign, compute runs
 * the whole chain and authorization formats its Parts as the header value. The server repeats the
 * same steps, so a change in order, case or escaping makes the signatures differ.
 */
#include "clients/storage/signing.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include "clients/http_client.hpp"

namespace brivanta::upload {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values, so bytes above 127 must arrive as unsigned
    // char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Trims both ends and folds runs of spaces into one, as signature version 4 wants.
std::string foldSpaces(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written once another character follows, which drops
            // trailing blanks; leading ones are not noted at all. "  a  b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

namespace sigv4 {
namespace {

// Lower-case name -> values joined by ',' in the order given, names sorted.
std::map<std::string, std::string> canonicalHeaderMap(const NameValues& headers) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : headers) {
        // "X-A: 1" followed by "x-a: 2" shares one slot and becomes "1,2".
        auto& slot = out[lower(name)];
        slot += (slot.empty() ? "" : ",") + foldSpaces(value);
    }
    return out;
}

}  // namespace

std::string signedHeaders(const Request& request) {
    std::string out;
    for (const auto& [name, value] : canonicalHeaderMap(request.headers)) out += (out.empty() ? "" : ";") + name;
    return out;
}

std::string canonicalRequest(const Request& request) {
    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& [name, value] : request.query) query.emplace_back(httpclient::urlEncode(name), httpclient::urlEncode(value));
    // Sorting has to follow encoding, which can change the order: ':' sorts after '1', but its
    // encoded form "%3A" sorts before it.
    std::sort(query.begin(), query.end());
    std::string queryText;
    for (const auto& [name, value] : query) queryText += (queryText.empty() ? "" : "&") + name + "=" + value;

    std::string headerText;
    for (const auto& [name, value] : canonicalHeaderMap(request.headers)) headerText += name + ":" + value + "\n";

    // Each header line already ends in a newline, so the extra one makes the blank line before the
    // signed names. An empty query still keeps its own empty line.
    return request.method + "\n" + (request.canonicalUri.empty() ? "/" : request.canonicalUri) + "\n" + queryText +
           "\n" + headerText + "\n" + signedHeaders(request) + "\n" + request.payloadHash;
}

std::string stringToSign(std::string_view amzDate, std::string_view region, std::string_view service,
                         const std::string& canonical) {
    // authorization writes this same scope into its Credential field; the two must stay equal.
    std::string scope = std::string(amzDate.substr(0, 8)) + "/" + std::string(region) + "/" +
                        std::string(service) + "/aws4_request";
    return "AWS4-HMAC-SHA256\n" + std::string(amzDate) + "\n" + scope + "\n" + sha256Hex(canonical);
}

std::string signature(std::string_view secretKey, std::string_view amzDate, std::string_view region,
                      std::string_view service, const std::string& toSign) {
    // Each digest is the key of the next step, so the order of date, region, service and fixed
    // text matters. Only the final result is turned into hex.
    std::string key = hmacSha256("AWS4" + std::string(secretKey), amzDate.substr(0, 8));
    key = hmacSha256(key, region);
    key = hmacSha256(key, service);
    key = hmacSha256(key, "aws4_request");
    return hexLower(hmacSha256(key, toSign));
}

std::string authorization(const Credentials& credentials, std::string_view amzDate, std::string_view region,
                          std::string_view service, const Request& request) {
    std::string toSign = stringToSign(amzDate, region, service, canonicalRequest(request));
    return "AWS4-HMAC-SHA256 Credential=" + credentials.accessKey + "/" + std::string(amzDate.substr(0, 8)) + "/" +
           std::string(region) + "/" + std::string(service) + "/aws4_request, SignedHeaders=" +
           signedHeaders(request) + ", Signature=" + signature(credentials.secretKey, amzDate, region, service, toSign);
}

std::string amzDate(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    // UTC, as the literal Z in the format claims; local time would give a wrong stamp.
    gmtime_r(&secs, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
    return buf;
}

}  // namespace sigv4

namespace cossign {
namespace {

// "k1;k2" and "k1=v1&k2=v2": names lower-cased and encoded, values encoded, sorted by name.
std::pair<std::string, std::string> listAndPairs(const NameValues& items) {
    std::vector<std::pair<std::string, std::string>> encoded;
    // Lower-casing comes after encoding, so escapes in names become lower case too, while values
    // keep the case that urlEncode gave them.
    for (const auto& [name, value] : items) encoded.emplace_back(lower(httpclient::urlEncode(name)), httpclient::urlEncode(value));
    std::sort(encoded.begin(), encoded.end());
    std::string list, pairs;
    for (const auto& [name, value] : encoded) {
        list += (list.empty() ? "" : ";") + name;
        pairs += (pairs.empty() ? "" : "&") + name + "=" + value;
    }
    return {list, pairs};
}

}  // namespace

Parts compute(std::string_view secretKey, int64_t start, int64_t end, const Request& request) {
    Parts p;
    p.keyTime = std::to_string(start) + ";" + std::to_string(end);
    // With start 1000 and end 4600, keyTime is "1000;4600". The hex text of this digest is the key
    // of the final HMAC below, unlike the sigv4 chain, which passes digests on without hex.
    p.signKey = hexLower(hmacSha1(secretKey, p.keyTime));
    std::tie(p.urlParamList, p.httpParameters) = listAndPairs(request.params);
    std::tie(p.headerList, p.httpHeaders) = listAndPairs(request.headers);
    p.httpString = lower(request.method) + "\n" + request.path + "\n" + p.httpParameters + "\n" + p.httpHeaders + "\n";
    p.stringToSign = "sha1\n" + p.keyTime + "\n" + sha1Hex(p.httpString) + "\n";
    p.signature = hexLower(hmacSha1(p.signKey, p.stringToSign));
    return p;
}

std::string authorization(std::string_view secretId, std::string_view secretKey, int64_t start, int64_t end,
                          const Request& request) {
    // The two lists in the result name the headers and parameters that were signed, so the server
    // knows which to include when it recomputes the signature.
    Parts p = compute(secretKey, start, end, request);
    return "q-sign-algorithm=sha1&q-ak=" + std::string(secretId) + "&q-sign-time=" + p.keyTime +
           "&q-key-time=" + p.keyTime + "&q-header-list=" + p.headerList + "&q-url-param-list=" + p.urlParamList +
           "&q-signature=" + p.signature;
}

}  // namespace cossign

}  // namespace brivanta::upload
