#pragma once
#include <string>

#include "core/paging.hpp"
#include "db/text_rules.hpp"
#include "files/oss.hpp"

namespace brivanta::request {

// The file list: one page, optionally only names containing `name`. `keyword` is not used.
struct GetOssFileList : PageInfo {
    std::string Name;
    template <class S, class V> static void fields(S& s, V& v) {
        PageInfo::fields(s, v);
        v("name", s.Name, fields::maxChars(db::textSize<model::Oss>("name")));
    }
};

}  // namespace brivanta::request
