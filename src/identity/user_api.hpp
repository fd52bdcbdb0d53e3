#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class UserService; }

namespace brivanta::api {

// The /user routes. Failures answer the cause's own text and log the route's message.
class UserApi {
public:
    explicit UserApi(const service::UserService& users) : users_(users) {}

    // The caller's own record.
    void GetUserInfo(http::Context& c) const;
    void SaveUser(http::Context& c) const;
    void UpdateUser(http::Context& c) const;
    void GetUserList(http::Context& c) const;
    void DeleteUser(http::Context& c) const;
    // The user of the query's "id".
    void GetUserDetail(http::Context& c) const;
    void ChangePassword(http::Context& c) const;
    void GrantRole(http::Context& c) const;

private:
    const service::UserService& users_;
};

}  // namespace brivanta::api
