#include "plant/routes.hpp"

#include "core/paging.hpp"
#include "http/routes.hpp"
#include "plant/my_plant_api.hpp"
#include "plant/plant_requests.hpp"

namespace brivanta::router {

void InitMyPlantRouter(http::RouteTable& table) {
    static const api::MyPlantApi plant;
    using http::Context;
    using http::Group;
    table.post("/plant/add", Group::Private, "MyPlantApi.AddPlant", [](Context& c) { plant.AddPlant(c); })
        .json<request::CreateMyPlant>()
        .summary("添加植物");
    table.post("/plant/page", Group::Private, "MyPlantApi.PlantPage", [](Context& c) { plant.PlantPage(c); })
        .json<request::PageInfo>()
        .summary("我的植物分页");
    table.get("/plant/detail", Group::Private, "MyPlantApi.PlantDetail", [](Context& c) { plant.PlantDetail(c); })
        .params({"id"})
        .summary("植物详情");
    table.post("/plant/update", Group::Private, "MyPlantApi.UpdatePlant", [](Context& c) { plant.UpdatePlant(c); })
        .json<request::UpdateMyPlant>()
        .summary("更新植物");
    table.post("/plant/deletePlant", Group::Private, "MyPlantApi.DeletePlants",
               [](Context& c) { plant.DeletePlants(c); })
        .json<request::IdsReq>()
        .summary("删除植物");
    table.post("/plant/deletePlan", Group::Private, "MyPlantApi.DeletePlans", [](Context& c) { plant.DeletePlans(c); })
        .json<request::IdsReq>()
        .summary("删除养护计划");
    table.post("/plant/plan/add", Group::Private, "MyPlantApi.AddCarePlan", [](Context& c) { plant.AddCarePlan(c); })
        .json<request::AddPlans>()
        .summary("添加养护计划");
    table.get("/plant/plan/delete", Group::Private, "MyPlantApi.DeletePlan", [](Context& c) { plant.DeletePlan(c); })
        .params({"id"})
        .summary("删除养护计划");
    table.get("/plant/todayTask", Group::Private, "MyPlantApi.TodayTask", [](Context& c) { plant.TodayTask(c); })
        .summary("今日任务");
    table.post("/plant/completeTask", Group::Private, "MyPlantApi.CompleteTask",
               [](Context& c) { plant.CompleteTask(c); })
        .json<request::CompleteTask>()
        .summary("完成任务");
    table.post("/plant/growth/add", Group::Private, "MyPlantApi.AddGrowthRecord",
               [](Context& c) { plant.AddGrowthRecord(c); })
        .json<request::CreateGrowthRecord>()
        .summary("添加成长记录");
}

}  // namespace brivanta::router
