#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class MenuService; }

namespace brivanta::api {

// The /menu routes. Failures answer the cause's own text and log the route's message; a tree
// without entries is answered as null.
class MenuApi {
public:
    explicit MenuApi(const service::MenuService& menus) : menus_(menus) {}

    // The caller's route tree; both answer the same.
    void GetUserRoutes(http::Context& c) const;
    void GetUserMenuTree(http::Context& c) const { GetUserRoutes(c); }
    void GetAllMenuTree(http::Context& c) const;
    void SaveMenu(http::Context& c) const;
    void UpdateMenu(http::Context& c) const;
    // The entry of the query's "id".
    void DeleteMenu(http::Context& c) const;
    void GetMenuDetail(http::Context& c) const;

private:
    const service::MenuService& menus_;
};

}  // namespace brivanta::api
