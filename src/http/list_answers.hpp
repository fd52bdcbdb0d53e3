#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace brivanta::http {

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

// A whole list under "list".
template <class T> struct ListOf {
    std::vector<T> list;
    template <class S, class V> static void fields(S& s, V& v) { v("list", s.list); }
};

template <class T> ::brivanta::Result<ListOf<T>> listOf(::brivanta::Result<std::vector<T>>&& rows) {
    if (!rows) return rows.error();
    return ListOf<T>{std::move(rows).value()};
}

// The list, or null when it is empty.
template <class T>
::brivanta::Result<std::optional<std::vector<T>>> nullWhenEmpty(::brivanta::Result<std::vector<T>>&& rows) {
    if (!rows) return rows.error();
    if (rows->empty()) return std::optional<std::vector<T>>();
    return std::optional<std::vector<T>>(std::move(rows).value());
}

}  // namespace brivanta::http
