/*
 * Edits menu entries and reads them back as trees. Creates and deletes do their checks and writes
 * in one transaction under a shared lock, whereas updates and reads take no lock. Both tree reads
 * fetch a flat list in sort order and leave the nesting to BuildMenuTree, which relies on that
 * order.
 */
#include "administration/menu_service.hpp"

#include "administration/menu_tree.hpp"
#include "administration/role.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "identity/user_role.hpp"

namespace brivanta::administration {

namespace {

// Creates and deletes of entries queue on one lock, in every process: a duplicate check sees
// the create before it, and a child is never added to an entry that is being deleted.
constexpr const char* kMenuLock = "menus";

// An entry holding the code or the name, each compared only when given.
Status requireNewEntry(db::Executor& tx, const Menu& menu) {
    // The condition is built from the values given: an empty code or name must not be compared, or
    // it would match other entries that have none. With both empty there is nothing to compare and
    // the entry passes.
    db::Query<Menu> holders(tx);
    if (!menu.Code.empty() && !menu.Name.empty()) holders.where("code = ? OR name = ?", menu.Code, menu.Name);
    else if (!menu.Code.empty()) holders.where("code = ?", menu.Code);
    else if (!menu.Name.empty()) holders.where("name = ?", menu.Name);
    else return {};
    return holders.requireNone(makeError("菜单已存在", ErrorKind::Conflict));
}

// A top-level entry has no parent row to find, so an empty id and "0" pass without a query. A
// failed lookup keeps its own error and is not reported as a missing parent.
Status requireParent(db::Executor& tx, const std::string& parentId) {
    if (parentId.empty() || parentId == kTopLevelParent) return {};
    auto parent = db::Query<Menu>(tx).where("id = ?", parentId).first();
    if (parent) return {};
    if (parent.error().notFound()) return makeError("上级菜单不存在", ErrorKind::NotFound);
    return parent.error();
}

// The body's id is not copied, so a create does not take an id from the console. The update reads
// the id from the body itself.
Menu menuOf(const MenuBody& body) {
    Menu m;
    m.ParentId = body.parentId;
    m.Category = body.category;
    m.Name = body.name;
    m.Title = body.title;
    m.Code = body.code;
    m.Path = body.path;
    m.Permission = body.permission;
    m.Locale = body.locale;
    m.Icon = body.icon;
    m.Sort = body.sort;
    return m;
}

std::vector<std::string> idsOf(const std::vector<Role>& roles) {
    std::vector<std::string> ids;
    for (const auto& r : roles) ids.push_back(r.Id);
    return ids;
}

}  // namespace

Status MenuService::SaveMenu(const MenuBody& body) const {
    Menu menu = menuOf(body);
    // Both checks use tx, so they and the create see one state. A check made before the lock was
    // taken could be outdated by the time of the write.
    return db::exclusiveTransaction(database_, kMenuLock, [&](db::Executor& tx) -> Status {
        if (auto st = requireNewEntry(tx, menu); !st) return st;
        if (auto st = requireParent(tx, menu.ParentId); !st) return st;
        return db::create(tx, menu);
    });
}

Status MenuService::UpdateMenu(const MenuBody& body) const {
    // Whatever made the lookup fail, the caller gets the same text; the cause goes to the debug
    // log only.
    if (auto found = db::Query<Menu>(database_).where("id = ?", body.id).first(); !found) {
        log::debug(found.error().message);
        return makeError("查询菜单失败", ErrorKind::NotFound);
    }
    // Columns are listed by name so that a sort of 0 or an emptied icon is written too. A column
    // added to Menu has to be listed here before it can be edited.
    auto written = db::Query<Menu>(database_).where("id = ?", body.id).updates(
        {{"category", body.category}, {"name", body.name}, {"title", body.title}, {"code", body.code},
         {"path", body.path}, {"permission", body.permission}, {"locale", body.locale}, {"icon", body.icon},
         {"sort", body.sort}});
    if (!written) return written.error();
    return {};
}

Status MenuService::DeleteMenu(const std::string& id) const {
    return db::exclusiveTransaction(database_, kMenuLock, [&](db::Executor& tx) -> Status {
        // Children are counted under the lock that creates take as well, so none can be added
        // between this count and the removal.
        auto children = db::Query<Menu>(tx).where("parent_id = ?", id).count();
        if (!children) return children.error();
        if (*children > 0) return makeError("请先删除子菜单", ErrorKind::Conflict);
        auto entry = db::Query<Menu>(tx).where("id = ?", id).first();
        if (!entry) return entry.error().notFound() ? makeError("菜单记录不存在", ErrorKind::NotFound) : entry.error();
        if (auto r = db::Query<Menu>(tx).where("id = ?", id).remove(); !r) return r.error();
        // Part of the same transaction: if removing the grants fails, the entry stays too, and no
        // grant is left pointing to a removed entry.
        if (auto r = db::Query<RoleMenu>(tx).where("menu_id = ?", id).remove(); !r) return r.error();
        return {};
    });
}

Result<Menu> MenuService::GetMenuById(const std::string& id) const {
    return db::Query<Menu>(database_).where("id = ?", id).first();
}

Result<std::vector<Menu>> MenuService::GetAllMenuTree(const GetMenuTree& filter) const {
    db::Query<Menu> entries(database_);
    if (filter.category != 0) entries.where("category = ?", filter.category);
    // With a parent given, only its direct children are selected, neither the parent nor deeper
    // levels, so the result is a flat list. "0" adds no condition, and the entries nest through
    // their own parent ids.
    if (filter.parentId != kTopLevelParent) entries.where("parent_id = ?", filter.parentId);
    auto list = entries.order("sort asc").find();
    if (!list) return list.error();
    return BuildMenuTree(std::move(list).value());
}

// An entry granted without its parent is still shown: the parent is not in the list, so
// BuildMenuTree puts it at the top.
Result<std::vector<Menu>> MenuService::GetUserRoutes(const std::string& userId) const {
    // The user's roles that are not deleted, their grants, then the granted entries.
    auto roles = db::Query<Role>(database_)
                     .where("id IN (SELECT role_id FROM " + identity::UserRole::schema().tableName() + " WHERE user_id = ?)",
                            userId)
                     .find();
    if (!roles) return roles.error();
    // Without roles, or further down without grants, the answer is an empty tree, and no IN
    // condition is built from an empty list.
    if (roles->empty()) return std::vector<Menu>{};
    auto grants = db::Query<RoleMenu>(database_).where("role_id IN ?", idsOf(*roles)).find();
    if (!grants) return grants.error();
    if (grants->empty()) return std::vector<Menu>{};
    std::vector<std::string> menuIds;
    // Two roles granting the same entry put its id here twice. That does no harm, as IN selects
    // the row once.
    for (const auto& g : *grants) menuIds.push_back(g.MenuId);
    auto entries = db::Query<Menu>(database_)
                       .where("id IN ? AND category = ?", menuIds, kRouteCategory)
                       .order("sort asc")
                       .find();
    if (!entries) return entries.error();
    return BuildMenuTree(std::move(entries).value());
}

}  // namespace brivanta::administration
