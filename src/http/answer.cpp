/*
 * Turns a service's outcome into the HTTP answer. A failure takes two separate decisions: whether
 * it is logged, and which text the caller reads.
 */
#include "http/answer.hpp"

#include "http/context.hpp"

namespace brivanta::http {

namespace {

bool logged(const Error& cause, const Failure& failed) {
    if (!failed.log) return false;
    switch (failed.logWhen) {
        case LogWhen::Always: return true;
        case LogWhen::Internal: return cause.internal();
        case LogWhen::UnlessNotFound: return !cause.notFound();
    }
    // Reached only by a value outside the enumerators; such a failure is logged rather than lost.
    return true;
}

}  // namespace

void answerFailure(Context& c, const Error& cause, const Failure& failed, const std::source_location& where) {
    if (logged(cause, failed)) log::error(failed.logged.empty() ? failed.message : failed.logged, {log::err(cause)}, where);
    http::FailWithMsg(c, failed.showCause ? cause.clientText(failed.message) : std::string(failed.message));
}

void answer(Context& c, const Status& st, std::string_view ok, const Failure& failed,
            const std::source_location& where) {
    // Returns here, so a request gets one answer only.
    if (!st) return answerFailure(c, st.error(), failed, where);
    http::OkWithMsg(c, ok);
}

}  // namespace brivanta::http
