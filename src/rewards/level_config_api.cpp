/*
 * Turns HTTP requests into level service calls. The two writes first bind the JSON body to a
 * request struct and stop with a failure text when that fails; the reads take no body. The result
 * of the service call goes straight to http::answer with the client's texts, so no level rules are
 * kept here.
 */
#include "rewards/level_config_api.hpp"

#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "http/list_answers.hpp"
#include "rewards/level_config_service.hpp"

namespace brivanta::api {

void LevelConfigApi::AddLevelConfig(http::Context& c) const {
    request::CreateLevelConf req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "请求参数错误");
    http::answer(c, levels_.AddLevelConfig(req), "添加等级配置成功", {.message = "添加等级配置失败"});
}

void LevelConfigApi::UpdateLevelConfig(http::Context& c) const {
    request::UpdateLevelConf req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, "请求参数错误");
    http::answer(c, levels_.UpdateLevelConfig(req), "修改等级配置成功", {.message = "修改等级配置失败"});
}

void LevelConfigApi::LevelConfigList(http::Context& c) const {
    http::answer(c, levels_.LevelConfigList(), {.message = "查询等级配置列表失败"},
                 [](std::vector<model::LevelConfig>& levels) { return toJson(response::ListResult{toJson(levels)}); });
}

void LevelConfigApi::LevelConfigDetail(http::Context& c) const {
    http::answer(c, levels_.LevelConfigDetail(c.query("id")), {.message = "查询等级配置详情失败"});
}

}  // namespace brivanta::api
