#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service { class UserProfileService; }

namespace brivanta::profile {

// The caller's profile pages, for every signed-in user.
void registerRoutes(http::RouteTable& table, const service::UserProfileService& profiles);

}  // namespace brivanta::profile
