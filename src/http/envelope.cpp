/*
 * Builds an answer as a JSON tree of code, data and msg, dumps it to text and hands that to the
 * context. A success whose text is already written skips the tree and enters through
 * detail::respondOk. Both paths note the envelope's code before they respond, because a failure
 * can go out with HTTP status 200.
 */
#include "http/envelope.hpp"

#include <cstdio>
#include <cstdlib>

#include "http/context.hpp"

namespace brivanta::http {

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

template <class Data> Json envelopeOf(int code, Data&& data, std::string_view msg) {
    Json envelope = Json::object();
    envelope["code"] = code;
    envelope["data"] = std::forward<Data>(data);
    envelope["msg"] = msg;
    return envelope;
}

// Compact, on one line. Invalid UTF-8 in a string becomes U+FFFD; the library's default handler
// would throw and the request would lose its whole answer.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

template <class Data> void write(http::Context& c, int httpStatus, int code, Data&& data, std::string_view msg) {
    c.noteEnvelopeCode(code);
    c.respond(httpStatus, kJsonType, dumped(envelopeOf(code, std::forward<Data>(data), msg)));
}

}  // namespace

void detail::respondOk(http::Context& c, std::string body) {
    c.noteEnvelopeCode(kSuccess);
    c.respond(200, kJsonType, std::move(body));
}

// Compares byte for byte, so key order, spacing and message must stay equal here and in the text
// that the OkWithData template writes by hand.
void detail::checkSameAsTree(const std::string& body, Json data) {
    const std::string tree = dumped(envelopeOf(kSuccess, std::move(data), "操作成功"));
    if (tree == body) return;
    std::fprintf(stderr, "answer text differs from its JSON tree\n text: %s\n tree: %s\n", body.c_str(), tree.c_str());
    std::abort();
}

void Envelope(http::Context& c, int httpStatus, int code, const Json& data, std::string_view msg) {
    write(c, httpStatus, code, data, msg);
}

void OkWithData(http::Context& c, const Json& data) { Envelope(c, 200, kSuccess, data, "操作成功"); }
void OkWithData(http::Context& c, Json&& data) { write(c, 200, kSuccess, std::move(data), "操作成功"); }
void OkWithMsg(http::Context& c, std::string_view msg) { Envelope(c, 200, kSuccess, Json::object(), msg); }
void FailWithMsg(http::Context& c, std::string_view msg) { Envelope(c, 200, kFailure, Json::object(), msg); }
// Unlike FailWithMsg, the status itself shows the failure, and data is null instead of {}.
void NoAuth(http::Context& c, std::string_view msg) { Envelope(c, 401, kFailure, nullptr, msg); }

}  // namespace brivanta::http
