#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class UserProfileService; }

namespace brivanta::api {

// The /profile routes: the caller's own profile, stars and badges.
class UserProfileApi {
public:
    explicit UserProfileApi(const service::UserProfileService& profiles) : profiles_(profiles) {}

    void UpdateProfile(http::Context& c) const;
    void ProfileDetail(http::Context& c) const;
    void MyStars(http::Context& c) const;
    void MyBadges(http::Context& c) const;

private:
    const service::UserProfileService& profiles_;
};

}  // namespace brivanta::api
