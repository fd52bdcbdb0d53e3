#include "plant/routes.hpp"

#include <memory>

#include "core/paging.hpp"
#include "http/routes.hpp"
#include "plant/my_plant_api.hpp"
#include "plant/plant_requests.hpp"

namespace brivanta::plant {

void registerRoutes(http::RouteTable& table, service::MyPlantService& plants) {
    http::ApiRoutes<api::MyPlantApi> routes(table, "MyPlantApi", std::make_shared<api::MyPlantApi>(plants));
    using http::Group;
    routes.post("/plant/add", Group::Private, BRIVANTA_HANDLER(AddPlant))
        .json<request::CreateMyPlant>()
        .summary("添加植物");
    routes.post("/plant/page", Group::Private, BRIVANTA_HANDLER(PlantPage))
        .json<request::PageInfo>()
        .summary("我的植物分页");
    routes.get("/plant/detail", Group::Private, BRIVANTA_HANDLER(PlantDetail))
        .params({"id"})
        .summary("植物详情");
    routes.post("/plant/update", Group::Private, BRIVANTA_HANDLER(UpdatePlant))
        .json<request::UpdateMyPlant>()
        .summary("更新植物");
    routes.post("/plant/deletePlant", Group::Private, BRIVANTA_HANDLER(DeletePlants))
        .json<request::IdsReq>()
        .summary("删除植物");
    routes.post("/plant/deletePlan", Group::Private, BRIVANTA_HANDLER(DeletePlans))
        .json<request::IdsReq>()
        .summary("删除养护计划");
    routes.post("/plant/plan/add", Group::Private, BRIVANTA_HANDLER(AddCarePlan))
        .json<request::AddPlans>()
        .summary("添加养护计划");
    routes.get("/plant/plan/delete", Group::Private, BRIVANTA_HANDLER(DeletePlan))
        .params({"id"})
        .summary("删除养护计划");
    routes.get("/plant/todayTask", Group::Private, BRIVANTA_HANDLER(TodayTask))
        .summary("今日任务");
    routes.post("/plant/completeTask", Group::Private, BRIVANTA_HANDLER(CompleteTask))
        .json<request::CompleteTask>()
        .summary("完成任务");
    routes.post("/plant/growth/add", Group::Private, BRIVANTA_HANDLER(AddGrowthRecord))
        .json<request::CreateGrowthRecord>()
        .summary("添加成长记录");
}

}  // namespace brivanta::plant
