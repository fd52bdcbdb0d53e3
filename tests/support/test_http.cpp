/*
 * Sends HTTP requests to a server under test through libcurl and returns status, headers and body
 * as one value, with status 0 and an error text when no complete answer came. The public methods
 * describe the method and body in a callback, and perform() does the rest: it borrows a handle,
 * sets the common options, runs the transfer and gives the handle back. Idle handles are shared
 * under a mutex, so calls from several threads use separate handles. Each request is logged after
 * its transfer, whether it succeeded or not.
 */
#include "support/test_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "clients/http_client.hpp"
#include "support/answer_log.hpp"

namespace brivanta::test {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // Taken as unsigned char because tolower is undefined for negative values.
               return std::tolower(x) == std::tolower(y);
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// curl may deliver a body in several pieces, hence the append. Returning any other count would
// abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<TestResponse*>(user)->body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<TestResponse*>(user);
    std::string_view line(data, size * count);
    // A status line opens each block of headers, so after a 100 and then a 200 only the headers of
    // the 200 remain.
    if (line.rfind("HTTP/", 0) == 0) {
        r->headers.clear();  // interim 1xx answers do not count
        return line.size();
    }
    auto text = trim(line);
    auto colon = text.find(':');
    // Skips the blank line that ends the headers. The split is at the first colon, so "X-Time:
    // 10:30" gives "X-Time" and "10:30".
    if (!text.empty() && colon != std::string_view::npos)
        r->headers.emplace_back(std::string(trim(text.substr(0, colon))),
                                std::string(trim(text.substr(colon + 1))));
    return line.size();
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

}  // namespace

// With repeated headers such as Set-Cookie this gives the first; read the headers field for the
// others.
std::optional<std::string> TestResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoreCase(key, name)) return value;
    return std::nullopt;
}

// Throws when the body is not JSON, unlike message().
nlohmann::json TestResponse::json() const { return nlohmann::json::parse(body); }

std::string TestResponse::message() const {
    if (status == 0) return "no answer: " + error;
    // Parsing without exceptions turns a bad body into a value that is not an object, so plain
    // text falls through to the last line.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("msg") && parsed["msg"].is_string()) return parsed["msg"];
    return "HTTP " + std::to_string(status) + ": " + body;
}

struct TestHttp::Impl {
    std::string baseUrl;
    std::mutex mutex;
    std::vector<CURL*> idle;  // kept for connection reuse between calls

    ~Impl() {
        for (CURL* h : idle) curl_easy_cleanup(h);
    }

    // Takes the handle used last, whose connection is the likeliest to be open still. With none
    // idle it makes a new one, so the pool grows to the number of calls running at once.
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }

    void give(CURL* h) {
        // Drops the options, which point at locals of perform(), but keeps open connections. It
        // must happen before another thread can take the handle.
        curl_easy_reset(h);
        std::lock_guard lock(mutex);
        idle.push_back(h);
    }

    // A path such as "/health" is joined to the base URL; anything else, an absolute URL included,
    // is used as it is.
    std::string fullUrl(const std::string& url) const {
        return !url.empty() && url.front() == '/' ? baseUrl + url : url;
    }

    // `prepare` sets the method and body on the handle; returns extra header lines.
    template <class Prepare>
    TestResponse perform(const std::string& url, const HeaderList& headers, std::chrono::milliseconds timeout,
                         bool suppressContentType, Prepare&& prepare) {
        TestResponse response;
        CURL* h = take();
        if (!h) {
            response.error = "curl_easy_init failed";
            return response;
        }
        std::string target = fullUrl(url);
        curl_slist* list = nullptr;
        auto add = [&](const std::string& line) {
            // On failure curl returns null and leaves the old list intact, so that list is kept
            // for freeing.
            if (auto* next = curl_slist_append(list, line.c_str())) list = next;
        };
        // In curl's syntax "Name:" removes a header, and "Name;" sends it with an empty value.
        for (const auto& [name, value] : headers) add(value.empty() ? name + ";" : name + ": " + value);
        // Stops curl from adding "Expect: 100-continue" to larger bodies and waiting for an
        // interim answer.
        if (!hasHeader(headers, "Expect")) add("Expect:");
        // Otherwise curl would label the body as a URL-encoded form, and a test that leaves the
        // type out would not be testing that.
        if (suppressContentType && !hasHeader(headers, "Content-Type")) add("Content-Type:");

        char errorBuffer[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
        // Keeps curl from using signals for timeouts, which is needed when several threads make
        // requests.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        // Matches every host, so proxy variables in the environment cannot divert requests meant
        // for loopback.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        // A redirect comes back as the answer itself, so tests can check its status and Location.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        // curl keeps the pointer without copying the list, so it may be freed only after the
        // transfer.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
        // Runs after the common options, so it can override them.
        prepare(h);

        CURLcode code = curl_easy_perform(h);
        if (code == CURLE_OK) {
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        } else {
            // Status 0 marks the failure; headers and part of a body may have arrived before it,
            // as with a timeout midway.
            response.status = 0;
            response.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        }
        give(h);
        curl_slist_free_all(list);
        return response;
    }
};

TestHttp::TestHttp(std::string baseUrl) : impl_(std::make_unique<Impl>()) {
    // Must run before the first handle is made.
    httpclient::ensureCurlGlobalInit();
    impl_->baseUrl = std::move(baseUrl);
}

TestHttp::~TestHttp() = default;

TestResponse TestHttp::get(const std::string& url, const HeaderList& headers) {
    return request("GET", url, {}, headers);
}

TestResponse TestHttp::post(const std::string& url, const std::string& body, const HeaderList& headers) {
    return request("POST", url, body, headers);
}

TestResponse TestHttp::postJson(const std::string& url, const nlohmann::json& body, HeaderList headers) {
    // A type given by the caller wins, in whatever letter case the name is written.
    if (!hasHeader(headers, "Content-Type")) headers.emplace_back("Content-Type", "application/json");
    return request("POST", url, body.dump(), headers);
}

TestResponse TestHttp::request(const std::string& method, const std::string& url, const std::string& body,
                               const HeaderList& headers) {
    // POST, PUT and PATCH count as having a body even when it is empty, so they go out with a
    // length of 0. Another method such as DELETE does so only when given one.
    bool sendsBody = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    auto response = impl_->perform(url, headers, timeout, sendsBody, [&](CURL* h) {
        if (method == "HEAD") {
            // Tells curl to expect no body; with just the method name replaced it would wait for
            // one.
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (sendsBody) {
            // With the size given, a body containing zero bytes is sent whole. POSTFIELDS does not
            // copy, so the body must outlive perform(), as it does here.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
            // POSTFIELDS makes the request a POST, so for PUT and the rest the name is replaced
            // while the body is kept.
            if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    });
    logAnswer(method, impl_->fullUrl(url), response);
    return response;
}

TestResponse TestHttp::postMultipart(const std::string& url, const HeaderList& fields,
                                     const std::vector<MultipartFile>& files, const HeaderList& headers) {
    // Filled in by the callback but declared out here, because curl reads the parts during the
    // transfer and they can be freed only afterwards. It stays null if no handle could be made,
    // which curl_mime_free accepts.
    curl_mime* mime = nullptr;
    // Passes false so that curl's own Content-Type stays: it carries the boundary that separates
    // the parts.
    auto response = impl_->perform(url, headers, timeout, false, [&](CURL* h) {
        mime = curl_mime_init(h);
        for (const auto& [name, value] : fields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, name.c_str());
            // Copies the value with its explicit length, so binary content is kept whole.
            curl_mime_data(part, value.data(), value.size());
        }
        for (const auto& file : files) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, file.name.c_str());
            curl_mime_filename(part, file.filename.c_str());
            curl_mime_type(part, file.contentType.c_str());
            curl_mime_data(part, file.content.data(), file.content.size());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    });
    curl_mime_free(mime);
    logAnswer("POST", impl_->fullUrl(url), response);
    return response;
}

}  // namespace brivanta::test
