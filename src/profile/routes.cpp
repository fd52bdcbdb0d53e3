/*
 * Declares the four /profile routes and passes the caller's id to UserProfileService in each. The
 * handlers capture the service by reference, so it must outlive the route table.
 */
#include "profile/routes.hpp"

#include "db/record_schema.hpp"
#include "http/routes.hpp"
#include "profile/profile_requests.hpp"
#include "profile/profile_service.hpp"

namespace brivanta::profile {

void registerRoutes(http::RouteTable& table, const UserProfileService& profiles) {
    using http::Caller;
    using http::Group;
    // Only a database failure is worth a log entry; a caller without a profile is not one.
    constexpr auto databaseFailure = http::LogWhen::Internal;
    http::Routes routes(table, "UserProfileApi", "The caller's profile: name and avatar, stars, badges.");
    // A failed update is logged when its error is internal, and the same holds for the detail
    // route; the star and badge routes set no such condition.
    routes.post("/profile/update", Group::Private, "UpdateProfile")
        .summary("修改昵称和头像")
        .ok("更新成功")
        .fails({.message = "更新失败", .logWhen = databaseFailure})
        .json([&profiles](const Caller& who, const UpdateProfile& in) {
            return profiles.UpdateProfile(who.id, in);
        });
    routes.get("/profile/detail", Group::Private, "ProfileDetail")
        .summary("我的资料")
        .fails({.message = "查询失败", .logWhen = databaseFailure})
        .run([&profiles](const Caller& who) { return profiles.ProfileDetail(who.id); });
    routes.post("/profile/star", Group::Private, "MyStars")
        .summary("我的收藏")
        .fails({.message = "获取收藏失败"})
        .json([&profiles](const Caller& who, const StarsPageReq& in) {
            // The body is used twice: the service filters and pages by it, and http::paged needs
            // it beside the result to build the answer.
            return http::paged(in, profiles.MyStars(who.id, in));
        });
    // The service returns a plain vector without a total, hence listOf and not paged.
    routes.get("/profile/badge", Group::Private, "MyBadges")
        .summary("我的徽章")
        .fails({.message = "获取用户徽章失败"})
        .run([&profiles](const Caller& who) { return http::listOf(profiles.MyBadges(who.id)); });
}

}  // namespace brivanta::profile
