#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class BadgeConfigService; }

namespace brivanta::api {

// Badges: add, update and delete are console routes, tree and find serve every signed-in user.
class BadgeConfigApi {
public:
    explicit BadgeConfigApi(service::BadgeConfigService& badges) : badges_(badges) {}

    void GetBadgeTree(http::Context& c) const;
    void AddBadgeConfig(http::Context& c) const;
    void UpdateBadgeConfig(http::Context& c) const;
    // The badge of the query's "id", with its icon.
    void FindBadgeConfig(http::Context& c) const;
    // Soft-deletes the badge of the query's "id".
    void DeleteBadgeConfig(http::Context& c) const;

private:
    service::BadgeConfigService& badges_;
};

}  // namespace brivanta::api
