#pragma once
#include <string>

#include "core/paging.hpp"
#include "db/text_rules.hpp"
#include "files/oss.hpp"

namespace brivanta::files {

// The file list: one page, optionally only names containing `name`. `keyword` is not used.
struct GetOssFileList : core::PageInfo {
    using Stores = Oss;
    std::string Name;
    template <class S, class V> static void fields(S& s, V& v) {
        core::PageInfo::fields(s, v);
        v("name", s.Name, fields::maxChars(db::textSize<Oss>("name")));
    }
};

}  // namespace brivanta::files
