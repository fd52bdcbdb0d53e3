#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::profile { class UserProfileService; }

namespace brivanta::profile {

// The caller's profile pages, for every signed-in user.
void registerRoutes(http::RouteTable& table, const UserProfileService& profiles);

}  // namespace brivanta::profile
