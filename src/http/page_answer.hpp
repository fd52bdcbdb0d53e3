#pragma once
// The data of a page answer, from any page value with `list` and `total`.
#include "core/paging.hpp"
#include "http/list_answers.hpp"

namespace brivanta::http {

// For http::answer: the page's rows and count, with the page and size that were asked for.
// The list is moved into the answer, which writes it as text.
inline auto pageData(const request::PageInfo& asked) {
    return [&asked](auto& page) { return response::pageOf(std::move(page.list), page.total, asked.current, asked.pageSize); };
}

}  // namespace brivanta::http
