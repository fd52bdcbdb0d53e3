/*
 * Binds the /plant URLs to MyPlantService. Each route is declared with its answer texts and a
 * small lambda that takes the caller's id from Caller, not from the request, and passes it on with
 * the bound body or query. Service calls that return a bare Status get an ok text; those that
 * return data have none, since the data is the answer. Today's list takes one extra step through
 * todayList before it is sent.
 */
#include "plant/routes.hpp"

#include "core/paging.hpp"
#include "db/record_schema.hpp"
#include "http/routes.hpp"
#include "plant/my_plant_service.hpp"
#include "plant/plant_requests.hpp"

namespace brivanta::plant {

namespace {

using http::Caller;
using http::Group;

// No task at all: a null list. The list is moved into the answer, not copied: it is the bulk
// of the hottest read.
Result<TodayTaskList> todayList(Result<std::vector<PlantTaskVO>>&& tasks) {
    // A failed result holds no list, so its error has to leave before the dereference below.
    if (!tasks) return tasks.error();
    TodayTaskList data;
    // An empty vector leaves the optional unset, so the client sees null and not an empty array;
    // one plant gives a list of one.
    if (!tasks->empty()) data.list = std::move(tasks).value();
    return data;
}

}  // namespace

// The lambdas keep a reference to `plants` and run long after this function returns, so the
// service must outlive the route table.
void registerRoutes(http::RouteTable& table, MyPlantService& plants) {
    http::Routes routes(table, "MyPlantApi",
                        "The caller's plants, care plans, today's care tasks and growth records.");
    // The three routes that add something carry the Writes limit; updating, deleting and
    // completing do not.
    routes.post("/plant/add", Group::Private, "AddPlant")
        .limit(core::LimitClass::Writes)
        .summary("添加植物")
        .ok("添加成功")
        .fails({.message = "添加失败", .logged = "添加植物失败"})
        .json([&plants](const Caller& who, const CreateMyPlant& in) { return plants.AddPlant(who.id, in); });
    routes.post("/plant/page", Group::Private, "PlantPage")
        .summary("我的植物分页")
        .fails({.message = "获取植物列表失败"})
        .json([&plants](const Caller& who, const core::PageInfo& in) {
            return http::paged(in, plants.PlantPage(in, who.id));
        });
    // Failures are not logged here: an id that is unknown or belongs to another user is an
    // ordinary miss. PlantDetail takes the plant id first and the caller second, the reverse of
    // DeletePlan; both are strings, so a swap would still compile.
    routes.get("/plant/detail", Group::Private, "PlantDetail")
        .summary("植物详情")
        .params({"id"})
        .fails({.message = "获取失败", .log = false})
        .run([&plants](const Caller& who, const http::Query& q) { return plants.PlantDetail(q["id"], who.id); });
    routes.post("/plant/update", Group::Private, "UpdatePlant")
        .summary("更新植物")
        .ok("更新植物成功")
        .fails({.message = "更新植物失败"})
        .json([&plants](const Caller& who, const UpdateMyPlant& in) { return plants.UpdatePlant(who.id, in); });
    routes.post("/plant/deletePlant", Group::Private, "DeletePlants")
        .summary("删除植物")
        .ok("删除植物成功")
        .fails({.message = "删除植物失败"})
        .json([&plants](const Caller& who, const core::IdsReq& in) { return plants.DeletePlants(who.id, in.ids); });
    routes.post("/plant/deletePlan", Group::Private, "DeletePlans")
        .summary("删除养护计划")
        .ok("删除任务成功")
        .fails({.message = "删除任务失败"})
        .json([&plants](const Caller& who, const core::IdsReq& in) { return plants.DeletePlans(who.id, in.ids); });
    routes.post("/plant/plan/add", Group::Private, "AddCarePlan")
        .limit(core::LimitClass::Writes)
        .summary("添加养护计划")
        .ok("添加任务成功")
        .fails({.message = "添加任务失败"})
        .json([&plants](const Caller& who, const AddPlans& in) { return plants.AddCarePlan(who.id, in); });
    // Deletes one plan by query id, where /plant/deletePlan takes a list of ids in its body; both
    // answer with the same texts.
    routes.get("/plant/plan/delete", Group::Private, "DeletePlan")
        .summary("删除养护计划")
        .params({"id"})
        .ok("删除任务成功")
        .fails({.message = "删除任务失败"})
        .run([&plants](const Caller& who, const http::Query& q) { return plants.DeletePlan(who.id, q["id"]); });
    routes.get("/plant/todayTask", Group::Private, "TodayTask")
        .summary("今日任务")
        .fails({.message = "获取今日任务失败"})
        .run([&plants](const Caller& who) { return todayList(plants.TodayTask(who.id)); });
    routes.post("/plant/completeTask", Group::Private, "CompleteTask")
        .summary("完成任务")
        .fails({.message = "完成任务失败"})
        .json([&plants](const Caller& who, const CompleteTask& in) {
            // Three strings in a row, with the caller last: the compiler will not notice a wrong
            // order.
            return plants.CompleteTask(in.taskId, in.remark, who.id);
        });
    routes.post("/plant/growth/add", Group::Private, "AddGrowthRecord")
        .limit(core::LimitClass::Writes)
        .summary("添加成长记录")
        .ok("添加成长记录成功")
        .fails({.message = "添加成长记录失败"})
        .json([&plants](const Caller& who, const CreateGrowthRecord& in) {
            return plants.AddGrowthRecord(who.id, in);
        });
}

}  // namespace brivanta::plant
