/*
 * Turns a request into a rate and a key naming who is counted, then asks the shared limits for
 * admission. The rate is looked up first, so a class that is off costs neither an address lookup
 * nor a count. The check returns false only after the 429 is written, so its caller must stop
 * there and not answer again.
 */
#include "http/limit_gate.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/current_config.hpp"
#include "core/rate_limits.hpp"
#include "http/client_address.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

namespace brivanta::http {

namespace {

const config::LimitRate& rateOf(const config::Limits& limits, core::LimitClass cls) {
    // Static because the function returns a reference, which has to outlive the call.
    static const config::LimitRate off;
    switch (cls) {
        case core::LimitClass::SignIn: return limits.signIn;
        case core::LimitClass::Lookups: return limits.lookups;
        case core::LimitClass::Writes: return limits.writes;
        case core::LimitClass::PaidCalls: return limits.paidCalls;
        case core::LimitClass::Reads: return limits.reads;
        default: return off;
    }
}

bool countedByAddress(core::LimitClass cls) {
    return cls == core::LimitClass::SignIn || cls == core::LimitClass::Lookups;
}

}  // namespace

void answerTooManyRequests(Context& c, int64_t retryAfterSeconds) {
    // At least 1, since a wait of 0 would invite the client to retry at once.
    c.addHeader("Retry-After", std::to_string(std::max<int64_t>(1, retryAfterSeconds)));
    Envelope(c, 429, kFailure, Json::object(), kTooManyRequests);
}

std::string addressKey(const Context& c) {
    const core::IpAddress a = clientAddress(c, trustedProxies());
    return a.isV4() ? a.text() : a.masked(64).text() + "/64";
}

LimitCheck limitGate(core::Limits& limits) {
    return [&limits](Context& c, core::LimitClass cls) {
        // Kept in a local for the whole check, because rate is a reference into it.
        const auto cfg = core::config();
        const config::LimitRate& rate = rateOf(cfg->limits, cls);
        if (rate.off()) return true;
        // A route of a user's class that admits callers without a token counts them by address.
        const bool byAddress = countedByAddress(cls) || !c.caller.verified;
        // The prefixes keep a user id and an address with the same text from sharing a count. The
        // caller's id is used only when the caller is verified.
        const std::string who = byAddress ? "ip:" + addressKey(c) : "user:" + c.caller.id;
        // Reads are counted in the Instance scope, the other classes in the Shared one.
        const auto scope = cls == core::LimitClass::Reads ? core::Scope::Instance : core::Scope::Shared;
        const core::Admission verdict = limits.take(cls, who, rate, scope);
        if (verdict.admitted) return true;
        answerTooManyRequests(c, verdict.retryAfterSeconds);
        return false;
    };
}

}  // namespace brivanta::http
