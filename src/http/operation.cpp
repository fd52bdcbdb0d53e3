/*
 * Answers input that a handler from operationHandler cannot use, a failed binding or an absent
 * file part, so that the handler returns without calling its operation.
 */
#include "http/operation.hpp"

#include "core/logger.hpp"
#include "http/envelope.hpp"

namespace brivanta::http {

void refuseInput(Context& c, const Error& cause, const Answering& how) {
    // Logged under how.where, the place where the route was declared, not this function.
    if (!how.badInput.logged.empty()) log::error(how.badInput.logged, {log::err(cause)}, how.where);
    if (how.badInput.withCause) return http::FailWithMsg(c, std::string(how.badInput.text) + cause.message);
    http::FailWithMsg(c, how.badInput.text);
}

std::optional<FormFile> filePart(Context& c, const Answering& how) {
    auto part = c.formFile(how.fileField);
    if (!part)
        answerFailure(c, makeError("the form holds no file part \"" + how.fileField + "\""),
                      {.message = how.badInput.text}, how.where);
    return part;
}

}  // namespace brivanta::http
