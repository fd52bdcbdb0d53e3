#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/fields.hpp"

namespace brivanta::core {

// Rows to skip and take for one page. limit < 0 means no limit.
struct Paging {
    int64_t offset = 0;
    int64_t limit = -1;
};

struct PageInfo {
    int64_t current = 0;  // 1-based
    int64_t pageSize = 0;
    std::string keyword;

    // (current - 1) * pageSize rows skipped, at most pageSize taken, and never more than
    // maxPageSize: a pageSize of 0 takes nothing, a negative one (everything from the offset on)
    // or one above the maximum takes the maximum. An offset below 0 is 0. A page that starts
    // beyond maxPageOffset rows takes nothing (and skips nothing): it is answered at once.
    Paging Paginate(int64_t maxPageSize, int64_t maxPageOffset = std::numeric_limits<int64_t>::max()) const;
    // The same with system.max-page-size and system.max-page-offset in force.
    Paging Paginate() const;

    template <class S, class V> static void fields(S& s, V& v) {
        v("current", s.current); v("pageSize", s.pageSize); v("keyword", s.keyword);
    }
};

struct IdsReq {
    std::vector<std::string> ids;
    template <class S, class V> static void fields(S& s, V& v) { v("ids", s.ids); }
};

// Attaches stored files to the record `id`.
struct UploadOss {
    std::string id;
    std::vector<std::string> ossIds;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id, fields::Required); v("ossIds", s.ossIds, fields::Required);
    }
};

}  // namespace brivanta::core
