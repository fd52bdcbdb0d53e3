#include "http/envelope.hpp"

#include "http/context.hpp"

namespace brivanta::response {

namespace {

template <class Data> void write(http::Context& c, int httpStatus, int code, Data&& data, std::string_view msg) {
    Json envelope = Json::object();
    envelope["code"] = code;
    envelope["data"] = std::forward<Data>(data);
    envelope["msg"] = msg;
    c.noteEnvelopeCode(code);
    c.respond(httpStatus, "application/json; charset=utf-8",
              envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

void Result(http::Context& c, int httpStatus, int code, const Json& data, std::string_view msg) {
    write(c, httpStatus, code, data, msg);
}

void OkWithData(http::Context& c, const Json& data) { Result(c, 200, kSuccess, data, "操作成功"); }
void OkWithData(http::Context& c, Json&& data) { write(c, 200, kSuccess, std::move(data), "操作成功"); }
void OkWithMsg(http::Context& c, std::string_view msg) { Result(c, 200, kSuccess, Json::object(), msg); }
void FailWithMsg(http::Context& c, std::string_view msg) { Result(c, 200, kFailure, Json::object(), msg); }
void NoAuth(http::Context& c, std::string_view msg) { Result(c, 401, kFailure, nullptr, msg); }

}  // namespace brivanta::response
