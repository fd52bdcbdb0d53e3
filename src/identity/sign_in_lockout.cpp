#include "identity/sign_in_lockout.hpp"

#include <cstdlib>

#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/utils.hpp"

namespace brivanta::identity {

namespace {

// Accounts are any text a client sends: the key holds its digest, of fixed length.
std::string keyOf(const std::string& account) { return "signin:failures:" + core::MD5V(account); }

// The window starts at the first failure and is not extended by later ones.
constexpr const char* kCountFailure = R"(
local n = redis.call('INCR', KEYS[1])
if n == 1 then redis.call('EXPIRE', KEYS[1], ARGV[1]) end
return n
)";

}  // namespace

bool SignInLockout::locked(const std::string& account) const {
    const int64_t most = core::config()->limits.failedSignIns;
    if (!redis_ || most <= 0) return false;
    auto count = redis_->get(keyOf(account));
    if (!count) {
        log::error("sign-in failures unreadable", {log::err(count.error())});
        return false;
    }
    return *count && std::atoll(count->value().c_str()) >= most;
}

void SignInLockout::failed(const std::string& account) const {
    const auto cfg = core::config();
    if (!redis_ || cfg->limits.failedSignIns <= 0) return;
    const int64_t window = cfg->limits.failedSignInMinutes * 60;
    auto counted = redis_->command({"EVAL", kCountFailure, "1", keyOf(account), std::to_string(window)});
    if (!counted) log::error("sign-in failure not counted", {log::err(counted.error())});
}

void SignInLockout::succeeded(const std::string& account) const {
    if (!redis_) return;
    if (auto cleared = redis_->del({keyOf(account)}); !cleared)
        log::error("sign-in failures not cleared", {log::err(cleared.error())});
}

}  // namespace brivanta::identity
