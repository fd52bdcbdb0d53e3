/*
 * Runs blocking HTTP calls on a bounded pool of reusable libcurl handles. A call borrows a handle,
 * preferably one last used for the same origin, sets its options anew, runs the transfer, reads
 * the status and puts the handle back. The callbacks fill a Transfer that lives on the stack of
 * the sending function, and the progress callback uses its times to enforce two limits of its own.
 * One mutex guards the pool, while DNS entries and TLS sessions are shared between the handles
 * under separate locks. Finished calls are recorded in the process-wide metrics with their outcome
 * and duration.
 */
#include "clients/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "clients/outside_calls.hpp"

namespace brivanta::httpclient {
namespace {

using Clock = std::chrono::steady_clock;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The unsigned parameters matter: std::tolower is undefined for the negative values
               // a plain char may hold.
               return std::tolower(x) == std::tolower(y);
           });
}

bool hasHeader(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

// The result is a view into the caller's text. Line ends are cut only at the back, which turns the
// bare "\r\n" after a header block into an empty text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// scheme://authority, used to hand a request the pooled handle that already holds a
// connection to the same host.
std::string originOf(const std::string& url) {
    auto schemeEnd = url.find("://");
    // A URL without a scheme gets the empty origin, which only affects which handle is picked.
    if (schemeEnd == std::string::npos) return {};
    // The search starts behind "://" so that the scheme's own slashes do not end the origin. A
    // port stays part of it, so two ports of one host are different origins.
    auto end = url.find_first_of("/?#", schemeEnd + 3);
    std::string origin = url.substr(0, end);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

// State of one transfer, reached from the libcurl callbacks.
struct Transfer {
    const Options* options = nullptr;
    CURL* handle = nullptr;
    bool tls = false;
    Clock::time_point started;
    std::optional<Clock::time_point> sentAt;  // connection ready, request about to be written
    // Once set, onProgress leaves the transfer to the whole-request and low-speed limits.
    bool headersDone = false;
    // Set by onProgress when it ends the transfer; send prefers it to libcurl's general text about
    // an aborting callback.
    std::string abortReason;
    Response response;
};

// libcurl treats any return value other than the number of bytes offered as a failure and ends the
// transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->response.body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim 1xx answer): only the final header block counts.
        t->response.headers.clear();
        // The blank line after the interim block has already set this; left standing, it would
        // switch off the header wait before the real answer arrives.
        t->headersDone = false;
        return line.size();
    }
    auto text = trim(line);
    if (text.empty()) {
        t->headersDone = true;
        return line.size();
    }
    // Splitting at the first colon keeps later colons in the value. A line without one is skipped.
    auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        t->response.headers.emplace_back(std::string(trim(text.substr(0, colon))),
                                         std::string(trim(text.substr(colon + 1))));
    }
    return line.size();
}

// libcurl calls this when the connection is ready, new or reused, just before the request goes
// out. The header wait counts from here and therefore includes the upload of the body, which is
// why clients with long uploads set that limit to zero.
int onPrereq(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->sentAt = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl has no separate limits for the TLS handshake and for the wait on the answer's
// headers; both are enforced here (called about once a second while a transfer is idle).
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->headersDone) return 0;
    auto now = Clock::now();
    if (t->sentAt) {
        if (t->options->responseHeaderTimeout.count() > 0 && now - *t->sentAt > t->options->responseHeaderTimeout) {
            t->abortReason = "timeout awaiting response headers";
            return 1;
        }
        return 0;
    }
    // Without sentAt the request has not started, so a TLS transfer whose TCP connection stands is
    // still in its handshake. A connect time of 0 means no connection yet, which the connect limit
    // covers. Connected after 200 ms with a limit of 5000 ms, the transfer is ended at the first
    // check later than 5200 ms after the start.
    if (t->tls) {
        curl_off_t connectedUs = 0;
        curl_easy_getinfo(t->handle, CURLINFO_CONNECT_TIME_T, &connectedUs);
        if (connectedUs > 0 &&
            now - (t->started + std::chrono::microseconds(connectedUs)) > t->options->tlsHandshakeTimeout) {
            t->abortReason = "TLS handshake timeout";
            return 1;
        }
    }
    return 0;
}

// One mutex for each kind of shared data, indexed by curl_lock_data, so that a DNS lookup does not
// hold up the use of TLS sessions.
struct ShareLocks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// The access mode is ignored because the unlock callback is not told it: readers take the
// exclusive lock too.
void shareLock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ShareLocks*>(user)->mutexes[data].lock();
}

void shareUnlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ShareLocks*>(user)->mutexes[data].unlock();
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoreCase(key, name)) return value;
    return std::nullopt;
}

void ensureCurlGlobalInit() {
    static std::once_flag once;
    // If the initialisation throws, the flag stays unset and the next caller tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("curl_global_init failed");
    });
}

// The pool: a handle is either in idle or lent to exactly one send, and created counts both kinds,
// never beyond maxConnsPerHost. That limit holds for the whole client, not separately for each
// host.
struct Client::Impl {
    struct Slot {
        CURL* handle = nullptr;
        std::string origin;  // host of the connection this handle used last
    };

    Options options;
    ShareLocks locks;
    CURLSH* share = nullptr;

    // Guards idle and created; freed is waited on with it.
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<Slot> idle;  // most recently used last
    int created = 0;

    explicit Impl(Options o) : options(std::move(o)) {
        // At zero, acquire could never create a handle, and configure would divide by zero.
        options.maxConnsPerHost = std::max(1, options.maxConnsPerHost);
        share = curl_share_init();
        if (!share) throw std::runtime_error("curl_share_init failed");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, shareLock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, shareUnlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, &locks);
        // Connections are deliberately not in the share: were they shared, the number of handles
        // would no longer bound them.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    // The handles go first, because libcurl refuses to free a share that is still in use. Only
    // idle handles are known here, so no send may be running when the client is destroyed.
    ~Impl() {
        for (auto& slot : idle) curl_easy_cleanup(slot.handle);
        curl_share_cleanup(share);
    }

    // Each handle owns its connection cache and carries one request at a time, so the number
    // of handles bounds the connections to any host.
    std::optional<Slot> acquire(const std::string& origin, Clock::time_point deadline) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!idle.empty()) {
                // The search runs from the back and so finds the most recently used handle of this
                // origin. The base() of a reverse iterator points one element further, hence
                // std::prev: with origins a, b, a and a wanted, base() is 3 and position 2 is
                // taken. Without a match the newest idle handle serves, before a new one is
                // created.
                auto it = std::find_if(idle.rbegin(), idle.rend(),
                                       [&](const Slot& s) { return s.origin == origin; });
                auto pos = it == idle.rend() ? std::prev(idle.end()) : std::prev(it.base());
                Slot slot = std::move(*pos);
                idle.erase(pos);
                return slot;
            }
            if (created < options.maxConnsPerHost) {
                // The place is claimed before the lock is dropped, so threads creating handles at
                // the same moment cannot pass the limit together.
                ++created;
                lock.unlock();
                CURL* handle = curl_easy_init();
                if (!handle) {
                    lock.lock();
                    // Gives the claimed place back and wakes a waiter, which may now try to create
                    // a handle itself.
                    --created;
                    freed.notify_one();
                    return std::nullopt;
                }
                curl_easy_setopt(handle, CURLOPT_SHARE, share);
                return Slot{handle, {}};
            }
            // A wake-up promises nothing, since another thread may have taken the handle first;
            // the loop therefore looks again until the deadline has passed.
            if (freed.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline)
                return std::nullopt;
        }
    }

    void release(Slot slot) {
        // Reset drops every option (and pointers into the finished call) but keeps the live
        // connections, the share and the caches.
        curl_easy_reset(slot.handle);
        {
            std::lock_guard lock(mutex);
            idle.push_back(std::move(slot));
        }
        // Notified after the lock is gone, so the woken thread does not run straight into a held
        // mutex.
        freed.notify_one();
    }

    // libcurl copies the URL and other string options, but not the payload, the header list, the
    // error buffer or the transfer: these must live until curl_easy_perform has returned.
    void configure(CURL* h, const Request& request, Transfer& transfer, long timeoutMs,
                   curl_slist* headerList, char* errorBuffer) {
        const Options& o = options;
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process
        // with many threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
        // Zero would switch the low-speed check off in libcurl, so both values are kept at 1 or
        // more.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, o.lowSpeedBytes));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(o.lowSpeedTime.count())));
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(o.keepAlive.count()));
        curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(o.keepAlive.count()));
        // Direct connections only: an empty proxy and "*" for no-proxy override the environment.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        // A redirect is not followed: the 3xx answer goes back to the caller as it is.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // Division rounded up: the defaults 100 and 20 give 119 / 20 = 5 cached connections per
        // handle, while 101 would give 6.
        long idlePerHandle = (o.maxIdleTotal + o.maxConnsPerHost - 1) / o.maxConnsPerHost;
        curl_easy_setopt(h, CURLOPT_MAXCONNECTS, std::max(1L, idlePerHandle));
        curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(o.idleTimeout.count()));
        // The empty string offers every encoding this libcurl was built with and turns on
        // decoding.
        if (o.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

        const std::string& method = request.method;
        const std::string_view payload = request.payload();
        bool sendsBody = !payload.empty() || method == "POST" || method == "PUT" || method == "PATCH";
        if (method == "HEAD") {
            // Tells libcurl not to wait for a body that a HEAD answer does not have. A payload
            // given with HEAD is not sent.
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (sendsBody) {
            // The explicit size is needed because the payload may hold NUL bytes and, as a view,
            // need not end in one.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            // With a null pointer libcurl would fetch the body through its read callback, so an
            // empty payload is passed as "".
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data() ? payload.data() : "");
            // Setting the post fields makes the request a POST; this replaces only the method
            // word, for PUT, PATCH or a DELETE with a body.
            if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onPrereq);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
        // The progress callback is off by default; without this line onProgress would never run.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    }

    // The caller owns the list and frees it after the transfer. A line such as "Expect:" with
    // nothing behind the colon removes a header that libcurl would add by itself.
    static curl_slist* buildHeaders(const Request& request, bool sendsBody) {
        curl_slist* list = nullptr;
        auto add = [&](const std::string& line) {
            // Append returns null when memory runs out; keeping the old pointer then saves the
            // list built so far.
            if (auto* next = curl_slist_append(list, line.c_str())) list = next;
        };
        for (const auto& [name, value] : request.headers) {
            if (name.empty()) continue;
            // "Name;" is libcurl's way to send a header with an empty value.
            add(value.empty() ? name + ";" : name + ": " + value);
        }
        // No "Expect: 100-continue" round trip, and no form content type the caller did not ask for.
        if (!hasHeader(request.headers, "Expect")) add("Expect:");
        if (sendsBody && !hasHeader(request.headers, "Content-Type")) add("Content-Type:");
        return list;
    }

    Result<Response> send(const Request& request) {
        std::string what = request.method + " \"" + request.url + "\": ";
        // A timeout of zero in the request counts as given and switches off the client's limit for
        // this call.
        auto limit = request.timeout.value_or(options.totalTimeout);
        bool bounded = limit.count() > 0;
        // Without a whole-request limit, waiting for a free handle is bounded all the same.
        auto deadline = Clock::now() + (bounded ? limit : options.connectTimeout + options.lowSpeedTime);

        auto slot = acquire(originOf(request.url), deadline);
        if (!slot) return makeError(what + "timeout waiting for a free connection");

        // The wait for a handle is taken off the limit: of 20000 ms, a wait of 3000 leaves 17000
        // for the transfer. A used-up limit becomes 1 and not 0, which would mean no limit at all.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // 0 tells libcurl: no whole-request limit.
        long timeoutMs = bounded ? std::max<long>(1, static_cast<long>(remaining.count())) : 0;

        bool sendsBody = !request.payload().empty() || request.method == "POST" || request.method == "PUT" ||
                         request.method == "PATCH";
        curl_slist* headerList = buildHeaders(request, sendsBody && request.method != "HEAD");

        Transfer transfer;
        transfer.options = &options;
        transfer.handle = slot->handle;
        transfer.tls = request.url.size() >= 8 && equalsIgnoreCase(request.url.substr(0, 8), "https://");
        char errorBuffer[CURL_ERROR_SIZE] = {0};
        configure(slot->handle, request, transfer, timeoutMs, headerList, errorBuffer);

        // Taken right before the transfer, since onProgress adds libcurl's connect time, which
        // counts from the start of the transfer, to it.
        transfer.started = Clock::now();
        CURLcode code = curl_easy_perform(slot->handle);
        long status = 0;
        // The status must be read before release, which resets the handle and lets another thread
        // take it.
        curl_easy_getinfo(slot->handle, CURLINFO_RESPONSE_CODE, &status);
        slot->origin = originOf(request.url);
        release(std::move(*slot));
        curl_slist_free_all(headerList);

        if (code != CURLE_OK) {
            // The most exact text wins: the reason from onProgress, then libcurl's detailed
            // message, then the general text for the code. Whatever part of the body had arrived
            // is dropped.
            std::string detail = code == CURLE_ABORTED_BY_CALLBACK && !transfer.abortReason.empty()
                                     ? transfer.abortReason
                                     : (errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
            return makeError(what + detail);
        }

        Response response = std::move(transfer.response);
        response.status = status;
        // The body is already decoded: headers describing the encoded form would mislead.
        if (options.acceptCompressed && !hasHeader(request.headers, "Accept-Encoding")) {
            auto encoding = response.header("Content-Encoding");
            // With "identity" nothing was decoded, so the length header still fits the body and
            // both headers stay.
            if (encoding && !equalsIgnoreCase(*encoding, "identity")) {
                std::erase_if(response.headers, [](const auto& h) {
                    return equalsIgnoreCase(h.first, "Content-Encoding") ||
                           equalsIgnoreCase(h.first, "Content-Length");
                });
            }
        }
        return response;
    }
};

Client::Client(Options options) {
    // Has to come before Impl, whose constructor already creates a libcurl share.
    ensureCurlGlobalInit();
    impl_ = std::make_unique<Impl>(std::move(options));
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Client::~Client() = default;

namespace {

// Timeouts are told from other failures by wording alone, so the messages in onProgress and
// Impl::send must keep the word "timeout". A status of 404 is an HttpError, while an unfollowed
// 302 counts as Ok.
CallOutcome outcomeOf(const Result<Response>& result) {
    if (result) return result->status >= 400 ? CallOutcome::HttpError : CallOutcome::Ok;
    const std::string& text = result.error().message;
    return text.find("timeout") != std::string::npos || text.find("timed out") != std::string::npos
               ? CallOutcome::Timeout
               : CallOutcome::Failed;
}

}  // namespace

// The measured time includes the wait for a free handle.
Result<Response> Client::send(const Request& request) {
    const auto started = Clock::now();
    auto result = impl_->send(request);
    recordCall(request.service, outcomeOf(result), std::chrono::duration<double>(Clock::now() - started).count());
    return result;
}

namespace {
std::once_flag sharedOnce;
Client* sharedClient = nullptr;  // never destroyed: background tasks may still use it at exit
}  // namespace

void InitHttpClient() {
    std::call_once(sharedOnce, [] { sharedClient = new Client(Options{}); });
}

Client& shared() {
    // Creating on demand here means no caller depends on an earlier InitHttpClient.
    InitHttpClient();
    return *sharedClient;
}

std::string urlEncode(std::string_view text, bool keepSlash) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Bytes are taken as unsigned so that c >> 4 stays a valid index from 0 to 15. A space becomes
    // "%20", not '+', and a character of several UTF-8 bytes is escaped byte by byte.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
            (keepSlash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace brivanta::httpclient
