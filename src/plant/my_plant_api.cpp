#include "plant/my_plant_api.hpp"

#include "core/logger.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"
#include "plant/my_plant_service.hpp"

namespace brivanta::api {

namespace {

constexpr const char* kBindFailure = "请求参数错误";

// Answers a write: the success message, or the failure message after logging the cause.
void answer(http::Context& c, const Status& st, const char* ok, const char* failed, const char* logged = nullptr) {
    if (!st) {
        log::error(logged ? logged : failed, {log::err(st.error())});
        return response::FailWithMsg(c, failed);
    }
    response::OkWithMsg(c, ok);
}

}  // namespace

void MyPlantApi::AddPlant(http::Context& c) const {
    request::CreateMyPlant req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answer(c, service::MyPlantService{}.AddPlant(auth::GetUserId(c), req), "添加成功", "添加失败", "添加植物失败");
}

void MyPlantApi::PlantPage(http::Context& c) const {
    request::PageInfo req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    auto page = service::MyPlantService{}.PlantPage(req, auth::GetUserId(c));
    if (!page) {
        log::error("获取植物列表失败", {log::err(page.error())});
        return response::FailWithMsg(c, "获取植物列表失败");
    }
    response::OkWithData(c, response::PageResult{toJson(page->list), page->total, req.current, req.pageSize});
}

void MyPlantApi::PlantDetail(http::Context& c) const {
    auto plant = service::MyPlantService{}.PlantDetail(c.query("id"), auth::GetUserId(c));
    if (!plant) return response::FailWithMsg(c, "获取失败");
    response::OkWithData(c, toJson(*plant));
}

void MyPlantApi::UpdatePlant(http::Context& c) const {
    request::UpdateMyPlant req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answer(c, service::MyPlantService{}.UpdatePlant(auth::GetUserId(c), req), "更新植物成功", "更新植物失败");
}

void MyPlantApi::DeletePlants(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answer(c, service::MyPlantService{}.DeletePlants(auth::GetUserId(c), req.ids), "删除植物成功", "删除植物失败");
}

void MyPlantApi::DeletePlans(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answer(c, service::MyPlantService{}.DeletePlans(auth::GetUserId(c), req.ids), "删除任务成功", "删除任务失败");
}

void MyPlantApi::AddCarePlan(http::Context& c) const {
    request::AddPlans req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answer(c, service::MyPlantService{}.AddCarePlan(auth::GetUserId(c), req), "添加任务成功", "添加任务失败");
}

void MyPlantApi::DeletePlan(http::Context& c) const {
    answer(c, service::MyPlantService{}.DeletePlan(auth::GetUserId(c), c.query("id")), "删除任务成功", "删除任务失败");
}

void MyPlantApi::TodayTask(http::Context& c) const {
    auto list = service::MyPlantService{}.TodayTask(auth::GetUserId(c));
    if (!list) {
        log::error("获取今日任务失败", {log::err(list.error())});
        return response::FailWithMsg(c, "获取今日任务失败");
    }
    // No task at all: a null list. The list is moved into the answer, not copied: it is the
    // bulk of the hottest read.
    Json data = Json::object();
    data["list"] = list->empty() ? Json(nullptr) : toJson(*list);
    response::OkWithData(c, data);
}

void MyPlantApi::CompleteTask(http::Context& c) const {
    request::CompleteTask req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    auto result = service::MyPlantService{}.CompleteTask(req.taskId, req.remark, auth::GetUserId(c));
    if (!result) {
        log::error("完成任务失败", {log::err(result.error())});
        return response::FailWithMsg(c, "完成任务失败");
    }
    response::OkWithData(c, *result);
}

void MyPlantApi::AddGrowthRecord(http::Context& c) const {
    request::CreateGrowthRecord req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    answer(c, service::MyPlantService{}.AddGrowthRecord(auth::GetUserId(c), req), "添加成长记录成功",
           "添加成长记录失败");
}

}  // namespace brivanta::api
