#pragma once
#include <cstdint>
#include <utility>

#include "core/json.hpp"

namespace brivanta::response {

struct PageResult {
    Json list = Json::array();
    int64_t total = 0;
    int64_t page = 0;
    int64_t pageSize = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("list", s.list); v("total", s.total); v("page", s.page); v("pageSize", s.pageSize);
    }
};

// A PageResult's JSON with the list moved in, not copied: the list is the bulk of a page.
inline Json pageJson(Json&& list, int64_t total, int64_t page, int64_t pageSize) {
    Json out = Json::object();
    out["list"] = std::move(list);
    out["total"] = total;
    out["page"] = page;
    out["pageSize"] = pageSize;
    return out;
}

struct ListResult {
    Json list = Json::array();
    template <class S, class V> static void fields(S& s, V& v) { v("list", s.list); }
};

}  // namespace brivanta::response
