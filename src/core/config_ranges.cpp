/*
 * Checks a decoded configuration against a table of bounds and returns a problem for each number
 * outside them. RangeChecker is handed to Config::fields, goes down through nested records while
 * extending the dotted path, and looks integers up in kRanges by that path. checkRanges then tests
 * the trusted proxies itself, since the walk passes over lists. Values are reported, not
 * corrected.
 */
#include "core/config_ranges.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/address_blocks.hpp"
#include "core/fields.hpp"

namespace brivanta::config {

namespace {

// Doubles as a marker: describe leaves the upper bound out of its message when max equals this.
constexpr int64_t kNoMaximum = std::numeric_limits<int64_t>::max();

// key must equal the dotted path as the model spells it, since the lookup does not fold case. A
// field renamed without its row loses its range with no error, and a row for a field that is not
// int64_t has no effect.
struct Range {
    std::string_view key;
    int64_t min, max;
};

// Counts, sizes and durations are not negative; 0 keeps its meaning ("the default", "none",
// "pick a free port") wherever it had one.
constexpr std::array kRanges{
    Range{"system.addr", 0, 65535},
    Range{"system.max-page-size", 0, kNoMaximum},
    Range{"system.max-page-offset", 0, kNoMaximum},
    Range{"mini-program.reminder-in-flight", 0, 256},
    Range{"system.shutdown-grace-seconds", 0, kNoMaximum},
    Range{"mysql.max-idle-conns", 0, kNoMaximum},
    Range{"mysql.max-open-conns", 0, kNoMaximum},
    Range{"pgsql.max-idle-conns", 0, kNoMaximum},
    Range{"pgsql.max-open-conns", 0, kNoMaximum},
    Range{"sqlite.max-idle-conns", 0, kNoMaximum},
    Range{"sqlite.max-open-conns", 0, kNoMaximum},
    Range{"redis.db", 0, std::numeric_limits<int32_t>::max()},
    Range{"logger.retention-day", 0, kNoMaximum},
    Range{"amap.cache-seconds", 0, kNoMaximum},
    Range{"http.worker-threads", 0, 4096},
    Range{"http.max-body-size", 0, kNoMaximum},
    Range{"http.max-connections", 0, kNoMaximum},
    Range{"http.outside-call-threads", 0, 4096},
    Range{"http.max-json-body-size", 0, kNoMaximum},
    Range{"limits.sign-in.per-minute", 0, kNoMaximum},
    Range{"limits.sign-in.burst", 0, kNoMaximum},
    Range{"limits.lookups.per-minute", 0, kNoMaximum},
    Range{"limits.lookups.burst", 0, kNoMaximum},
    Range{"limits.writes.per-minute", 0, kNoMaximum},
    Range{"limits.writes.burst", 0, kNoMaximum},
    Range{"limits.paid-calls.per-minute", 0, kNoMaximum},
    Range{"limits.paid-calls.burst", 0, kNoMaximum},
    Range{"limits.reads.per-minute", 0, kNoMaximum},
    Range{"limits.reads.burst", 0, kNoMaximum},
    Range{"limits.classify-per-day", 0, kNoMaximum},
    Range{"limits.failed-sign-ins", 0, kNoMaximum},
    Range{"limits.failed-sign-in-minutes", 1, 24 * 60},
    Range{"limits.max-list-length", 1, kNoMaximum},
};

// A system.addr of 70000 gives "must be from 0 to 65535, not 70000"; a limits.max-list-length of 0
// gives "must be at least 1, not 0".
std::string describe(const Range& r, int64_t value) {
    const std::string range = r.max == kNoMaximum ? "at least " + std::to_string(r.min)
                                                  : "from " + std::to_string(r.min) + " to " + std::to_string(r.max);
    return "must be " + range + ", not " + std::to_string(value);
}

// Walks the model with each key's dotted path, checking the integers that have a range.
struct RangeChecker {
    std::string path;
    Problems* failures;

    template <class M> void operator()(const char* name, const M& member, fields::Rule = fields::None) {
        const std::string key = path.empty() ? name : path + "." + name;
        if constexpr (fields::Record<M>) {
            // inner carries a longer path but the same failures list. Three levels down, the key
            // reads "limits.sign-in.per-minute".
            RangeChecker inner{key, failures};
            M::fields(member, inner);
        } else if constexpr (std::is_same_v<M, int64_t>) {
            auto r = std::find_if(kRanges.begin(), kRanges.end(), [&](const Range& x) { return x.key == key; });
            // An integer without a row is accepted as it is. Both bounds belong to the range:
            // http.worker-threads may be 4096 but not 4097.
            if (r != kRanges.end() && (member < r->min || member > r->max))
                failures->push_back({key, describe(*r, member)});
        }
    }
};

}  // namespace

Problems checkRanges(const Config& config) {
    Problems failures;
    RangeChecker checker{"", &failures};
    Config::fields(config, checker);
    // Each entry that is not one names itself, so that one edit mends them all.
    const auto& proxies = config.limits.trustedProxies;
    // The index is part of the key, so a bad second entry is named limits.trusted-proxies[1].
    for (size_t i = 0; i < proxies.size(); ++i)
        if (!core::parseBlock(proxies[i]))
            failures.push_back({"limits.trusted-proxies[" + std::to_string(i) + "]",
                                "'" + proxies[i] + "' is neither an IP address nor a CIDR block"});
    return failures;
}

}  // namespace brivanta::config
