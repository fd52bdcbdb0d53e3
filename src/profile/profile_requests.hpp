#pragma once
#include <cstdint>
#include <string>

#include "core/fields.hpp"
#include "core/paging.hpp"

namespace brivanta::profile {

// Both are written as sent: a field left out clears the name or the avatar.
struct UpdateProfile {
    std::string nickname;
    std::string avatarId;
    template <class S, class V> static void fields(S& s, V& v) { v("nickname", s.nickname); v("avatarId", s.avatarId); }
};

// class: the star type to list (1 encyclopedia entry, 2 post), 0 for all; keyword is not used.
struct StarsPageReq {
    int64_t current = 0, pageSize = 0;
    std::string keyword;
    int64_t starClass = 0;
    core::PageInfo paging() const { return core::PageInfo{current, pageSize, keyword}; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("current", s.current); v("pageSize", s.pageSize); v("keyword", s.keyword); v("class", s.starClass);
    }
};

}  // namespace brivanta::profile
