#include "profile/routes.hpp"

#include <memory>

#include "http/routes.hpp"
#include "profile/profile_api.hpp"
#include "profile/profile_requests.hpp"

namespace brivanta::profile {

void registerRoutes(http::RouteTable& table, const service::UserProfileService& profiles) {
    using http::Group;
    http::ApiRoutes routes(table, "UserProfileApi", std::make_shared<const api::UserProfileApi>(profiles));
    routes.post("/profile/update", Group::Private, BRIVANTA_HANDLER(UpdateProfile))
        .json<request::UpdateProfile>()
        .summary("修改昵称和头像");
    routes.get("/profile/detail", Group::Private, BRIVANTA_HANDLER(ProfileDetail)).summary("我的资料");
    routes.post("/profile/star", Group::Private, BRIVANTA_HANDLER(MyStars)).json<request::StarsPageReq>().summary("我的收藏");
    routes.get("/profile/badge", Group::Private, BRIVANTA_HANDLER(MyBadges)).summary("我的徽章");
}

}  // namespace brivanta::profile
