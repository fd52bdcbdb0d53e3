#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class LevelConfigService; }

namespace brivanta::api {

// Levels: add and update are console routes, list and detail serve every signed-in user.
class LevelConfigApi {
public:
    explicit LevelConfigApi(service::LevelConfigService& levels) : levels_(levels) {}

    void AddLevelConfig(http::Context& c) const;
    void UpdateLevelConfig(http::Context& c) const;
    void LevelConfigList(http::Context& c) const;
    // The level of the query's "id".
    void LevelConfigDetail(http::Context& c) const;

private:
    service::LevelConfigService& levels_;
};

}  // namespace brivanta::api
