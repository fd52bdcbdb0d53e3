#pragma once
#include <cstdint>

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

struct ListResult {
    Json list = Json::array();
    template <class S, class V> static void fields(S& s, V& v) { v("list", s.list); }
};

}  // namespace brivanta::response
