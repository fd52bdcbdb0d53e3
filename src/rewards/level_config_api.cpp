#include "rewards/level_config_api.hpp"

#include "core/logger.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "http/list_answers.hpp"
#include "rewards/level_config_service.hpp"

namespace brivanta::api {

void LevelConfigApi::AddLevelConfig(http::Context& c) const {
    request::CreateLevelConf req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "请求参数错误");
    if (auto st = service::LevelConfigService{}.AddLevelConfig(req); !st) {
        log::error("添加等级配置失败", {log::err(st.error())});
        return response::FailWithMsg(c, "添加等级配置失败");
    }
    response::OkWithMsg(c, "添加等级配置成功");
}

void LevelConfigApi::UpdateLevelConfig(http::Context& c) const {
    request::UpdateLevelConf req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "请求参数错误");
    if (auto st = service::LevelConfigService{}.UpdateLevelConfig(req); !st) {
        log::error("修改等级配置失败", {log::err(st.error())});
        return response::FailWithMsg(c, "修改等级配置失败");
    }
    response::OkWithMsg(c, "修改等级配置成功");
}

void LevelConfigApi::LevelConfigList(http::Context& c) const {
    auto levels = service::LevelConfigService{}.LevelConfigList();
    if (!levels) {
        log::error("查询等级配置列表失败", {log::err(levels.error())});
        return response::FailWithMsg(c, "查询等级配置列表失败");
    }
    response::OkWithData(c, response::ListResult{toJson(*levels)});
}

void LevelConfigApi::LevelConfigDetail(http::Context& c) const {
    auto level = service::LevelConfigService{}.LevelConfigDetail(c.query("id"));
    if (!level) {
        log::error("查询等级配置详情失败", {log::err(level.error())});
        return response::FailWithMsg(c, "查询等级配置详情失败");
    }
    response::OkWithData(c, toJson(*level));
}

}  // namespace brivanta::api
