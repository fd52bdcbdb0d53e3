/*
 * Decodes the request side of a Context and collects its answer. Query, form fields and files are
 * parsed on first use and kept in mutable members, so the request must be filled in before the
 * first read: later changes to rawQuery or body go unseen there. The answer side gathers status,
 * headers and body for the server to send.
 */
#include "http/context.hpp"

#include <algorithm>
#include <strings.h>

#include "http/url_codec.hpp"

namespace brivanta::http {

namespace {
// The sizes are compared first because strncasecmp alone would accept a longer b that starts with
// a.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace

std::optional<std::string_view> Context::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoreCase(k, name)) return std::string_view(v);
    return std::nullopt;
}

std::string Context::contentType() const {
    auto h = header("Content-Type");
    if (!h) return {};
    std::string_view v = *h;
    // "Application/JSON; charset=utf-8" ends up as "application/json"; without a semicolon find
    // returns npos and the whole value stays.
    v = trim(v.substr(0, v.find(';')));
    std::string out(v);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

const Params& Context::queryParams() const {
    // This writes query_ from a const method, so two threads must not use one Context at once.
    if (!query_) query_ = parseQueryString(rawQuery);
    return *query_;
}

// Tells an absent parameter from one sent empty, which query() cannot.
bool Context::hasQuery(std::string_view key) const {
    const auto& q = queryParams();
    return std::any_of(q.begin(), q.end(), [&](const auto& p) { return p.first == key; });
}

std::string Context::query(std::string_view key) const {
    for (const auto& [k, v] : queryParams())
        if (k == key) return v;
    return {};
}

std::vector<std::string> Context::queryValues(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : queryParams())
        if (k == key) out.push_back(v);
    return out;
}

void Context::parseForm() const {
    if (form_) return;
    // Set before parsing, so that a body of another type leaves an empty list and is not examined
    // again.
    form_.emplace();
    const std::string type = contentType();
    if (type == "application/x-www-form-urlencoded") {
        *form_ = parseQueryString(body);
    } else if (type == "multipart/form-data") {
        // The full header is passed because contentType() drops the parameters, among them the
        // boundary. It is present here, since type was taken from it.
        parseMultipartForm(body, *header("Content-Type"), *form_, files_);
    }
}

const Params& Context::formParams() const {
    parseForm();
    return *form_;
}

std::optional<FormFile> Context::formFile(std::string_view fieldName) const {
    parseForm();
    for (const auto& f : files_)
        if (f.fieldName == fieldName) return f;
    return std::nullopt;
}

std::optional<std::string> Context::cookie(std::string_view name) const {
    auto h = header("Cookie");
    if (!h) return std::nullopt;
    std::string_view rest = *h;
    while (!rest.empty()) {
        auto semi = rest.find(';');
        std::string_view pair = trim(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        auto eq = pair.find('=');
        // Only the first = splits, so "t=a=b" gives "a=b" for t. The name is case-sensitive and
        // the value is returned undecoded.
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
    }
    return std::nullopt;
}

void Context::respond(int status, std::string_view contentType, std::string body) {
    status_ = status;
    if (!contentType.empty()) addHeader("Content-Type", std::string(contentType));
    responseBody_ = std::move(body);
    written_ = true;
}

void Context::addHeader(std::string name, std::string value) {
    // Appends even when the name is already there, which lets one answer carry several Set-Cookie
    // headers.
    responseHeaders_.emplace_back(std::move(name), std::move(value));
}

void Context::setCookie(const std::string& name, const std::string& value, int maxAge,
                        const std::string& path, const std::string& domain, bool secure,
                        bool httpOnly) {
    std::string c = name + "=" + value;
    if (!path.empty()) c += "; Path=" + path;
    if (!domain.empty()) c += "; Domain=" + domain;
    // -1 becomes Max-Age=0, which deletes the cookie; 0 writes no Max-Age, leaving a cookie for
    // the browser session; 3600 is written as it is.
    if (maxAge < 0) c += "; Max-Age=0";
    else if (maxAge > 0) c += "; Max-Age=" + std::to_string(maxAge);
    if (httpOnly) c += "; HttpOnly";
    if (secure) c += "; Secure";
    addHeader("Set-Cookie", std::move(c));
}

}  // namespace brivanta::http
