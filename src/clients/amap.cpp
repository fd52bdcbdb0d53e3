/*
 * Sends requests to the configured map host and returns either the reply or a failure that names
 * the stage where the call broke: the base address, sending or reading. Host and key are read from
 * the current configuration on each call, while the HTTP client and its time limits are shared by
 * all calls.
 */
#include "clients/amap.hpp"

#include <curl/curl.h>

#include <memory>

#include "clients/http_client.hpp"
#include "clients/outside_text.hpp"
#include "clients/wechat.hpp"
#include "core/current_config.hpp"

namespace brivanta::amap {

namespace {

httpclient::Client& client() {
    static httpclient::Client* shared = [] {
        httpclient::Options o;
        o.totalTimeout = std::chrono::seconds(10);
        o.responseHeaderTimeout = std::chrono::seconds(10);
        o.connectTimeout = std::chrono::seconds(5);
        return new httpclient::Client(o);  // lives as long as the process
    }();
    return *shared;
}

// The configured host as a URL, or the parser's complaint.
std::variant<std::string, CallFailure> baseUrl() {
    // Trailing slashes go so that a path starting with a slash joins cleanly: "host/" and "/x"
    // give "host/x".
    const std::string base = outside::withoutTrailingSlashes(core::config()->serviceHosts.amap);
    httpclient::ensureCurlGlobalInit();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return CallFailure{CallStage::BaseUrl, "out of memory"};
    // The parse only validates, and the text itself is returned. With flags 0 curl demands a
    // scheme, so a bare host name fails here.
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK)
        return CallFailure{CallStage::BaseUrl, std::string("parse \"") + base + "\": " + curl_url_strerror(rc)};
    return base;
}

}  // namespace

std::string currentKey() { return core::config()->amap.webServiceKey; }

std::variant<Reply, CallFailure> Get(std::string_view path, std::vector<std::pair<std::string, std::string>> params) {
    auto base = baseUrl();
    if (auto* failed = std::get_if<CallFailure>(&base)) return std::move(*failed);
    // Read once, so that the key sent is also the key masked in an error text, even if the
    // configuration changes during the call.
    const std::string key = currentKey();
    params.emplace_back("key", key);
    httpclient::Request request;
    request.service = "amap";
    request.url = std::get<std::string>(base) + std::string(path) + "?" + wechat::FormEncodeSorted(std::move(params));
    auto response = client().send(request);
    if (!response) {
        std::string cause = outside::maskedCallError(response.error().message, request.url, {key});
        // The stage is judged from the message text, so this must come before cause is moved away.
        const bool read = outside::brokeOffWhileReading(cause);
        return CallFailure{read ? CallStage::Read : CallStage::Send, std::move(cause)};
    }
    // The HTTP status is not judged here: a 500 comes back as a Reply, and the caller has to look
    // at it.
    return Reply{response->status, std::move(response->body)};
}

}  // namespace brivanta::amap
