/*
 * Brings the console's role, menu entries and grants up to the table below, in one transaction, so
 * a failure leaves none of them half done. The role comes first because the grants need its id.
 * Then the table is walked once: each entry is found or created, its id is remembered for its
 * children, and a missing grant is added.
 */
#include "administration/console_menus.hpp"

#include <array>
#include <map>
#include <set>

#include "administration/menu.hpp"
#include "administration/role.hpp"
#include "db/database.hpp"
#include "db/query.hpp"

namespace brivanta::administration {

namespace {

// One row of the table below. A parent must stand before its children, since its id is looked up
// by code while the table is walked. The sort values follow the tree: the group at 20 has its
// pages at 21 and 22.
struct Entry {
    const char* code;
    const char* parent;  // the parent's code; "" for a top-level entry
    const char* name;    // the page's name in the console's router
    const char* title;
    const char* path;
    const char* icon;  // an Element Plus icon
    int64_t sort;
};

// Groups have no page: their path is empty.
constexpr std::array kEntries{
    Entry{"console:dashboard", "", "dashboard", "仪表盘", "/dashboard", "Odometer", 10},
    Entry{"console:wiki", "", "wikiGroup", "植物百科", "", "Reading", 20},
    Entry{"console:wiki:entries", "console:wiki", "wiki", "百科条目", "/wiki", "Document", 21},
    Entry{"console:wiki:classes", "console:wiki", "wikiClass", "百科分类", "/wiki-class", "Files", 22},
    Entry{"console:rewards", "", "rewardsGroup", "等级与徽章", "", "Trophy", 30},
    Entry{"console:rewards:levels", "console:rewards", "level", "等级", "/level", "Histogram", 31},
    Entry{"console:rewards:badges", "console:rewards", "badge", "徽章", "/badge", "Medal", 32},
    Entry{"console:shop", "", "shopGroup", "阳光商城", "", "ShoppingCart", 40},
    Entry{"console:shop:items", "console:shop", "shopItem", "商品", "/shop-item", "Goods", 41},
    Entry{"console:shop:orders", "console:shop", "shopOrder", "订单", "/shop-order", "Tickets", 42},
    Entry{"console:community", "", "communityGroup", "社区", "", "ChatDotRound", 50},
    Entry{"console:community:topics", "console:community", "topic", "话题", "/topic", "CollectionTag", 51},
    Entry{"console:community:posts", "console:community", "post", "帖子", "/post", "ChatLineSquare", 52},
    Entry{"console:files", "", "file", "文件", "/file", "Picture", 60},
    Entry{"console:system", "", "systemGroup", "系统管理", "", "Setting", 70},
    Entry{"console:system:users", "console:system", "user", "用户", "/user", "User", 71},
    Entry{"console:system:roles", "console:system", "role", "角色", "/role", "Avatar", 72},
    Entry{"console:system:menus", "console:system", "menu", "菜单", "/menu", "Menu", 73},
    Entry{"console:system:clients", "console:system", "client", "客户端", "/client", "Monitor", 74},
};

// Looks the entry up by code and creates it only when there is none. The parent id is used for a
// new entry alone; a stored one is returned with the parent, title and order it has now.
Result<Menu> ensureEntry(db::Executor& tx, const Entry& e, const std::string& parentId) {
    auto found = db::Query<Menu>(tx).where("code = ?", std::string(e.code)).first();
    // Two outcomes leave here: the stored entry, and an error other than "not found". Creating
    // after such an error could add an entry that already exists.
    if (found || !found.error().notFound()) return found;
    Menu m;
    m.ParentId = parentId;
    m.Category = kRouteCategory;
    m.Code = e.code;
    m.Name = e.name;
    m.Title = e.title;
    m.Path = e.path;
    m.Icon = e.icon;
    m.Sort = e.sort;
    if (auto st = db::create(tx, m); !st) return st.error();
    return m;
}

// Same pattern as ensureEntry, but only the id is returned, as the grants need nothing else of the
// role.
Result<std::string> ensureRole(db::Executor& tx) {
    auto found = db::Query<Role>(tx).where("code = ?", std::string(kConsoleAdminRole)).first();
    if (found) return found->Id;
    if (!found.error().notFound()) return found.error();
    Role role;
    role.Name = "超级管理员";
    role.Code = kConsoleAdminRole;
    role.Sort = 1;
    if (auto st = db::create(tx, role); !st) return st.error();
    return role.Id;
}

}  // namespace

Result<std::string> seedConsoleMenus(db::Database& database) {
    std::string roleId;
    auto done = database.transaction([&](db::Executor& tx) -> Status {
        auto role = ensureRole(tx);
        if (!role) return role.error();
        roleId = *role;
        // The grants are read once, before the walk, so that each entry costs a set lookup instead
        // of a query.
        auto granted = db::Query<RoleMenu>(tx).where("role_id = ?", roleId).find();
        if (!granted) return granted.error();
        std::set<std::string> has;
        for (const auto& g : *granted) has.insert(g.MenuId);
        std::map<std::string, std::string> idOf;  // by code
        for (const auto& e : kEntries) {
            // A top-level entry has an empty parent code and gets kTopLevelParent. For the others,
            // at() throws if the parent's row has not been walked yet.
            auto entry = ensureEntry(tx, e, *e.parent ? idOf.at(e.parent) : kTopLevelParent);
            if (!entry) return entry.error();
            idOf[e.code] = entry->Id;
            // Keeps a second run from storing a grant twice. With no grants yet, all 19 entries
            // are granted; on the next run every id is in the set and nothing is written.
            if (has.count(entry->Id)) continue;
            RoleMenu grant{roleId, entry->Id};
            if (auto st = db::create(tx, grant); !st) return st;
        }
        return {};
    });
    if (!done) return done.error();
    return roleId;
}

}  // namespace brivanta::administration
