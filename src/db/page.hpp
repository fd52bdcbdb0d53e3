#pragma once
// One page of a listing with the number of rows the conditions match.
#include <cstdint>
#include <vector>

#include "core/paging.hpp"
#include "db/query.hpp"

namespace brivanta::db {

template <class T> struct Page {
    std::vector<T> list;
    int64_t total = 0;
};

// Counts what `query` matches, then reads the page; either failure is the answer. The console's
// lists: the total may be one counted a few seconds ago (Query::recentCount).
template <class T> Result<Page<T>> findPage(Query<T> query, const core::PageInfo& info) {
    auto total = Query<T>(query).recentCount();
    if (!total) return total.error();
    auto list = query.page(info).find();
    if (!list) return list.error();
    return Page<T>{std::move(list).value(), *total};
}

}  // namespace brivanta::db
