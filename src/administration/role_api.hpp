#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class RoleService; }

namespace brivanta::api {

// The /role routes. Failures answer the cause's own text and log the route's message.
class RoleApi {
public:
    explicit RoleApi(const service::RoleService& roles) : roles_(roles) {}

    void SaveRole(http::Context& c) const;
    void UpdateRole(http::Context& c) const;
    void GetRoleList(http::Context& c) const;
    void DeleteRole(http::Context& c) const;
    // The role of the query's "id".
    void GetRoleDetail(http::Context& c) const;
    void GrantMenu(http::Context& c) const;

private:
    const service::RoleService& roles_;
};

}  // namespace brivanta::api
