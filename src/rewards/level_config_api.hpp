#pragma once
namespace brivanta::http { class Context; }

namespace brivanta::api {

// Levels: add and update are console routes, list and detail serve every signed-in user.
class LevelConfigApi {
public:
    void AddLevelConfig(http::Context& c) const;
    void UpdateLevelConfig(http::Context& c) const;
    void LevelConfigList(http::Context& c) const;
    // The level of the query's "id".
    void LevelConfigDetail(http::Context& c) const;
};

}  // namespace brivanta::api
