/*
 * Runs a real HTTP server on a loopback port that the system picks. Each request is parsed into a
 * record, stored, and then matched to a handler whose result becomes the answer. One mutex guards
 * the routes, the record and the stop flag, while handlers run outside it, so they may sleep or
 * call back into the service. The destructor wakes sleeping handlers before it waits for the
 * server threads.
 */
#include "support/fake_service.hpp"

#include <restinio/all.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace brivanta::test {
namespace {

// The characters are taken as unsigned because tolower is undefined for negative values other than
// EOF.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Returns -1 for anything that is not a hex digit, which decode uses to recognise malformed
// escapes.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form-style decoding: "%XX" escapes and '+' as a blank; malformed escapes stay as they are.
std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "%4A" becomes 4 * 16 + 10 = 74, the letter J. The two digits are then skipped here
            // and the loop steps past the percent sign.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so escaped separators stay part of a value:
// "a=1&&b&a=2%263" gives a = "1", b = "" and a = "2&3". Empty pairs are dropped and repeated names
// are kept.
std::multimap<std::string, std::string> parseQuery(std::string_view query) {
    std::multimap<std::string, std::string> params;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        if (eq == std::string_view::npos)
            params.emplace(decode(pair), "");
        else
            params.emplace(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
    }
    return params;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoreCase(key, name)) return value;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(const std::string& name) const {
    auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

struct FakeService::Impl {
    using Server = restinio::running_server_handle_t<restinio::default_traits_t>;

    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<RecordedRequest> recorded;
    // Written by the bind hook and read by other threads without the mutex, hence atomic.
    std::atomic<int> port{0};
    Server server;

    // An entry for the exact method wins over one for "*". The handler is returned as a copy, so
    // it can run after the lock is released and even while on() replaces it.
    std::optional<Handler> find(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = routes.find({method, path});
        if (it == routes.end()) it = routes.find({"*", path});
        if (it == routes.end()) return std::nullopt;
        return it->second;
    }

    restinio::request_handling_status_t handle(const restinio::request_handle_t& req) {
        RecordedRequest rec;
        const auto& head = req->header();
        rec.method = head.method().c_str();
        rec.path = std::string(head.path());
        rec.query = std::string(head.query());
        rec.params = parseQuery(rec.query);
        head.for_each_field([&](const restinio::http_header_field_t& f) {
            rec.headers.emplace_back(f.name(), f.value());
        });
        rec.body = req->body();
        rec.connectionId = req->connection_id();
        {
            // Recorded before the handler runs, so a test can see a request that is still waiting
            // for its answer. The lock ends with this block because handlers may call delay(),
            // which takes the same mutex.
            std::lock_guard lock(mutex);
            recorded.push_back(rec);
        }

        FakeResponse answer;
        if (auto handler = find(rec.method, rec.path)) {
            try {
                answer = (*handler)(rec);
            } catch (const std::exception& e) {
                // The exception becomes a 500 answer here and does not travel on into the HTTP
                // library.
                answer = FakeResponse{500, "text/plain", {}, e.what()};
            }
        } else {
            answer = FakeResponse{404, "text/plain", {}, "no fake for " + rec.method + " " + rec.path};
        }

        auto response = req->create_response(restinio::http_status_line_t{
            restinio::http_status_code_t{static_cast<std::uint16_t>(answer.status)}, "Fake"});
        // An empty content type leaves the header out, so a test can send an answer without one.
        if (!answer.contentType.empty()) response.append_header("Content-Type", answer.contentType);
        for (const auto& [name, value] : answer.headers) response.append_header(name, value);
        response.set_body(std::move(answer.body));
        return response.done();
    }
};

// Handlers run on the server's threads, so this number limits how many can sleep or block at once;
// 0 is raised to 1.
FakeService::FakeService(std::size_t threads) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // Port 0 and a read-back after bind: no race with other tests for a free port.
    impl->server = restinio::run_async(
        restinio::own_io_context(),
        restinio::server_settings_t<restinio::default_traits_t>{}
            .address("127.0.0.1")
            .port(0)
            .acceptor_post_bind_hook([impl](restinio::asio_ns::ip::tcp::acceptor& acceptor) {
                impl->port = acceptor.local_endpoint().port();
            })
            .request_handler([impl](restinio::request_handle_t req) { return impl->handle(req); }),
        std::max<std::size_t>(1, threads));
    // The bind hook stores the real port, so 0 means that it has not stored one and baseUrl()
    // would be useless.
    if (impl->port == 0) throw std::runtime_error("fake service did not bind a port");
}

// The order is essential: the flag is set under the mutex so that no delay() can miss it between
// its test and its wait, and the wake-up comes before wait(), which would otherwise last as long
// as the longest sleeping handler.
FakeService::~FakeService() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    impl_->server->stop();
    impl_->server->wait();
}

int FakeService::port() const { return impl_->port; }

std::string FakeService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Takes the lock, so routes may be added or replaced while requests are being served.
void FakeService::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeService::reply(std::string method, std::string path, FakeResponse response) {
    on(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

// Returns a copy taken under the lock, so callers can go through it while new requests arrive.
std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// The path must match exactly and excludes the query; "*" accepts any method.
std::vector<RecordedRequest> FakeService::requests(std::string_view method, std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded)
        if ((method == "*" || r.method == method) && r.path == path) out.push_back(r);
    return out;
}

// Empties only the record; the routes stay in place.
void FakeService::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

// The wait gives up the mutex while it sleeps, so other requests are still recorded and answered.
// The predicate keeps a spurious wake-up from ending the delay early, and once the service is
// stopping it returns at once.
void FakeService::delay(std::chrono::milliseconds duration) {
    std::unique_lock lock(impl_->mutex);
    impl_->stopSignal.wait_for(lock, duration, [this] { return impl_->stopping; });
}

}  // namespace brivanta::test
