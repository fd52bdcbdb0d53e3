#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class MyPlantService; }

namespace brivanta::api {

// The /plant routes: the caller's plants, plans, growth records, today's tasks and completion.
class MyPlantApi {
public:
    explicit MyPlantApi(const service::MyPlantService& service) : service_(service) {}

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

private:
    const service::MyPlantService& service_;
};

}  // namespace brivanta::api
