/*
 * Turns a page request into a bounded offset and limit, using checked arithmetic so that extreme
 * client values cannot overflow. Page 3 of size 20 skips 40 rows and takes 20.
 */
#include "core/paging.hpp"

#include <limits>

#include "core/current_config.hpp"

namespace brivanta::core {

namespace {
constexpr int64_t kDefaultMaxPageSize = 1000;
constexpr int64_t kDefaultMaxPageOffset = 100000;
}

Paging PageInfo::Paginate(int64_t maxPageSize, int64_t maxPageOffset) const {
    if (maxPageSize <= 0) maxPageSize = kDefaultMaxPageSize;
    int64_t page = 0, offset = 0;
    // Beyond 64 bits the exact offset skips everything, or nothing when it is negative.
    if (__builtin_sub_overflow(current, 1, &page)) page = std::numeric_limits<int64_t>::min();
    // Equal signs mean the true product is positive and too large, so it saturates; differing
    // signs mean it is negative, which becomes 0.
    if (__builtin_mul_overflow(page, pageSize, &offset))
        offset = (page < 0) == (pageSize < 0) ? std::numeric_limits<int64_t>::max() : 0;
    const int64_t limit = pageSize < 0 || pageSize > maxPageSize ? maxPageSize : pageSize;
    if (offset > maxPageOffset) return Paging{0, 0};
    return Paging{offset < 0 ? 0 : offset, limit};
}

Paging PageInfo::Paginate() const {
    auto settings = core::config();
    if (!settings) return Paginate(kDefaultMaxPageSize);
    const int64_t maxOffset = settings->system.maxPageOffset > 0 ? settings->system.maxPageOffset : kDefaultMaxPageOffset;
    // A maxPageSize of zero or less is replaced by the default in the called overload.
    return Paginate(settings->system.maxPageSize, maxOffset);
}

}  // namespace brivanta::core
