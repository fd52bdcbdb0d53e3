#pragma once
#include <cstdint>
#include <utility>

#include "core/json.hpp"

namespace brivanta::response {

// A page of any list: its rows, their count, and the page and size that were asked for.
template <class L> struct PageOf {
    L list;
    int64_t total = 0;
    int64_t page = 0;
    int64_t pageSize = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("list", s.list); v("total", s.total); v("page", s.page); v("pageSize", s.pageSize);
    }
};

template <class L> PageOf<std::remove_cvref_t<L>> pageOf(L&& list, int64_t total, int64_t page, int64_t pageSize) {
    return {std::forward<L>(list), total, page, pageSize};
}

struct ListResult {
    Json list = Json::array();
    template <class S, class V> static void fields(S& s, V& v) { v("list", s.list); }
};

}  // namespace brivanta::response
