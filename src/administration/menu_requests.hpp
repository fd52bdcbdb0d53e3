#pragma once
#include <cstdint>
#include <string>

#include "core/fields.hpp"
#include "administration/menu.hpp"

namespace brivanta::administration {

// A menu entry as the console sends it; the id only names the entry to update.
struct MenuBody {
    using Stores = Menu;
    std::string id, parentId;
    int64_t category = 0;
    std::string name, title, code, path, permission, locale, icon;
    int64_t sort = 0;
    template <class S, class V> static void fields(S& s, V& v) {
        v("id", s.id); v("parentId", s.parentId); v("category", s.category); v("name", s.name);
        v("title", s.title); v("code", s.code); v("path", s.path); v("permission", s.permission);
        v("locale", s.locale); v("icon", s.icon); v("sort", s.sort);
    }
};

// category 0: every category; parentId "0": every parent (the whole tree).
struct GetMenuTree {
    using Stores = Menu;
    int64_t category = 0;
    std::string parentId;
    template <class S, class V> static void fields(S& s, V& v) { v("category", s.category); v("parentId", s.parentId); }
};

}  // namespace brivanta::administration
