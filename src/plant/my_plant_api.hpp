#pragma once
namespace brivanta::http { class Context; }

namespace brivanta::api {

// The /plant routes: the caller's plants, plans, growth records, today's tasks and completion.
class MyPlantApi {
public:
    void AddPlant(http::Context& c) const;
    void PlantPage(http::Context& c) const;
    // The plant of the query's "id"; a failure is not logged.
    void PlantDetail(http::Context& c) const;
    void UpdatePlant(http::Context& c) const;
    void DeletePlants(http::Context& c) const;
    void DeletePlans(http::Context& c) const;
    void AddCarePlan(http::Context& c) const;
    // The plan of the query's "id".
    void DeletePlan(http::Context& c) const;
    void TodayTask(http::Context& c) const;
    void CompleteTask(http::Context& c) const;
    void AddGrowthRecord(http::Context& c) const;
};

}  // namespace brivanta::api
