/*
 * Turns the /plant requests into calls on the plant service and its results into answers. A
 * handler that takes a body binds it first and answers with a fixed message if that fails, so the
 * service does not run on a half-read request. The user id comes from auth::GetUserId and not from
 * the body or query, and the service uses it to limit the work to the caller's own rows.
 */
#include "plant/my_plant_api.hpp"

#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/context.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"
#include "plant/my_plant_service.hpp"

namespace brivanta::api {

namespace {

constexpr const char* kBindFailure = "请求参数错误";

}  // namespace

void MyPlantApi::AddPlant(http::Context& c) const {
    request::CreateMyPlant req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, service_.AddPlant(auth::GetUserId(c), req), "添加成功", {.message = "添加失败", .logged = "添加植物失败"});
}

void MyPlantApi::PlantPage(http::Context& c) const {
    request::PageInfo req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // The total covers all plants of the caller while the list holds one page, so current and
    // pageSize are repeated from the request to place that page.
    http::answer(c, service_.PlantPage(req, auth::GetUserId(c)), {.message = "获取植物列表失败"},
                 [&](service::PlantPageResult& page) {
                     return response::pageOf(std::move(page.list), page.total, req.current, req.pageSize);
                 });
}

void MyPlantApi::PlantDetail(http::Context& c) const {
    http::answer(c, service_.PlantDetail(c.query("id"), auth::GetUserId(c)), {.message = "获取失败", .log = false});
}

void MyPlantApi::UpdatePlant(http::Context& c) const {
    request::UpdateMyPlant req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, service_.UpdatePlant(auth::GetUserId(c), req), "更新植物成功", {.message = "更新植物失败"});
}

void MyPlantApi::DeletePlants(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // Ids that are not the caller's are passed over by the service; the call fails as not found
    // only when none of them matches. DeletePlans treats its ids the same way.
    http::answer(c, service_.DeletePlants(auth::GetUserId(c), req.ids), "删除植物成功", {.message = "删除植物失败"});
}

void MyPlantApi::DeletePlans(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, service_.DeletePlans(auth::GetUserId(c), req.ids), "删除任务成功", {.message = "删除任务失败"});
}

void MyPlantApi::AddCarePlan(http::Context& c) const {
    request::AddPlans req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, service_.AddCarePlan(auth::GetUserId(c), req), "添加任务成功", {.message = "添加任务失败"});
}

void MyPlantApi::DeletePlan(http::Context& c) const {
    http::answer(c, service_.DeletePlan(auth::GetUserId(c), c.query("id")), "删除任务成功", {.message = "删除任务失败"});
}

void MyPlantApi::TodayTask(http::Context& c) const {
    // No task at all: a null list. The list is moved into the answer, not copied: it is the
    // bulk of the hottest read.
    http::answer(c, service_.TodayTask(auth::GetUserId(c)), {.message = "获取今日任务失败"},
                 [](std::vector<response::PlantTaskVO>& list) {
                     response::TodayTaskList data;
                     if (!list.empty()) data.list = std::move(list);
                     return data;
                 });
}

void MyPlantApi::CompleteTask(http::Context& c) const {
    request::CompleteTask req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    // No success text here, unlike the other writes: the answer carries the result itself, with
    // the level and badge the completion led to.
    http::answer(c, service_.CompleteTask(req.taskId, req.remark, auth::GetUserId(c)), {.message = "完成任务失败"});
}

void MyPlantApi::AddGrowthRecord(http::Context& c) const {
    request::CreateGrowthRecord req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, service_.AddGrowthRecord(auth::GetUserId(c), req), "添加成长记录成功",
                 {.message = "添加成长记录失败"});
}

}  // namespace brivanta::api
