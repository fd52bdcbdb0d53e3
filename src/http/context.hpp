#pragma once
// One request and its answer, as handlers and middleware see them. Plain data: the server
// fills the request side and sends whatever the handler wrote.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/caller.hpp"

namespace brivanta::http {

using Params = std::vector<std::pair<std::string, std::string>>;

// A file part of a multipart body. `content` views the request body: valid while the Context
// (or a copy of it) lives.
struct FormFile {
    std::string fieldName, fileName, contentType;
    std::string_view content;
};

// A request body, held once. The server lends the body that the HTTP layer already holds (an
// upload may be tens of megabytes); an assigned text is owned. Copies share the bytes.
class Body {
public:
    Body() = default;
    Body(std::string text) { *this = std::move(text); }
    Body& operator=(std::string text) {
        bytes_ = std::make_shared<const std::string>(std::move(text));
        return *this;
    }
    // Views `bytes`, kept alive by `owner`.
    void lend(std::shared_ptr<const std::string> bytes) { bytes_ = std::move(bytes); }

    std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
    operator std::string_view() const { return view(); }
    const char* data() const { return view().data(); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    friend bool operator==(const Body& a, std::string_view b) { return a.view() == b; }

private:
    std::shared_ptr<const std::string> bytes_;
};

class Context {
public:
    // --- request ---
    std::string method;      // upper case
    std::string path;        // without the query
    std::string rawQuery;    // without the '?'
    Body body;
    std::string remoteAddr;  // ip:port of the peer
    Params headers;

    // First header with this name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    // Media type of the body, lower case, without parameters ("application/json").
    std::string contentType() const;

    // URL query parameters, decoded, in order.
    const Params& queryParams() const;
    bool hasQuery(std::string_view key) const;
    // First value of the parameter; empty text when absent.
    std::string query(std::string_view key) const;
    std::vector<std::string> queryValues(std::string_view key) const;

    // Form fields of an urlencoded or multipart body (files excluded), in order.
    const Params& formParams() const;
    std::optional<FormFile> formFile(std::string_view fieldName) const;

    // Value of a cookie sent by the client, if any.
    std::optional<std::string> cookie(std::string_view name) const;

    // --- who calls: set by the auth gate once it has verified the caller's token ---
    Caller caller;

    // --- answer ---
    void respond(int status, std::string_view contentType, std::string body);
    void addHeader(std::string name, std::string value);
    // Set-Cookie; maxAge < 0 deletes the cookie.
    void setCookie(const std::string& name, const std::string& value, int maxAge,
                   const std::string& path, const std::string& domain, bool secure, bool httpOnly);
    // Stops the middleware chain: later middleware and the handler do not run.
    void abort() { aborted_ = true; }
    bool isAborted() const { return aborted_; }
    bool written() const { return written_; }

    int status() const { return status_; }
    // The code of the JSON envelope the answer carries; -1 for an answer without one.
    int envelopeCode() const { return envelopeCode_; }
    void noteEnvelopeCode(int code) { envelopeCode_ = code; }
    const std::string& responseBody() const { return responseBody_; }
    // For the server, once the answer is complete: the body without a copy.
    std::string takeResponseBody() { return std::move(responseBody_); }
    const Params& responseHeaders() const { return responseHeaders_; }

private:
    void parseForm() const;

    mutable std::optional<Params> query_;
    mutable std::optional<Params> form_;
    mutable std::vector<FormFile> files_;

    bool aborted_ = false;
    bool written_ = false;
    int status_ = 200;
    int envelopeCode_ = -1;
    std::string responseBody_;
    Params responseHeaders_;
};

}  // namespace brivanta::http
